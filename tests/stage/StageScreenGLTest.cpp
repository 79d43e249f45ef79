// The stage's window going to another screen, on an X server of the test's
// own with two RandR monitors: the frame after the move is for its moment
// (the frame lead starts over), as after a gap.
#include "support/GLTest.h"
#include "support/PrivateDisplay.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdlib>

namespace {

// A stage whose frame lead the test feeds and reads.
class LeadStage : public TestStage
{
public:
    FrameLead& lead() { return editFrameLead(); }
};

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

} // namespace

class StageScreenGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void leadStartsOverOnAnotherScreen()
    {
        QScreen* left = screenNamed(QStringLiteral("LEFT"));
        QScreen* right = screenNamed(QStringLiteral("RIGHT"));
        QVERIFY2(left && right, "the two monitors are not there");
        LeadStage stage;
        stage.setScreen(left);
        QVERIFY(stage.showAt(400, 300));
        QCOMPARE(stage.screen(), left);
        // No frames of its own from now on: only the test feeds the lead.
        stage.setFrozen(true);
        QTest::qWait(100);

        // Frames that took 50 ms from clock read to swap, and the music moving on.
        FrameLead& lead = stage.lead();
        QCOMPARE(lead.frameMs(1000), 1000);
        for (int i = 0; i < FrameLead::kSamples; ++i) {
            lead.clockRead(10.0 + i);
            lead.frameSwapped(10.05 + i);
        }
        QVERIFY(lead.frameMs(1100) > 1100);

        stage.windowHandle()->setScreen(right);
        QCOMPARE(stage.screen(), right);
        QCOMPARE(lead.frameMs(1200), 1200);
    }
};

int main(int argc, char** argv)
{
    // It makes monitors on the X server: on a server of its own.
    if (!onPrivateDisplay(argc, argv, "2304x1024x24"))
        return 1;
    // Before Qt connects, so its screens are the two monitors. xrandr is no
    // program of ours: a sanitizer build's preloaded runtime stays out of it.
    if (std::system("env -u LD_PRELOAD xrandr --setmonitor LEFT 1280/338x1024/270+0+0 screen >/dev/null")
        || std::system("env -u LD_PRELOAD xrandr --setmonitor RIGHT 1024/270x768/203+1280+0 none >/dev/null"))
        return 1;
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    KvexWidget::setAfterFrameHook(&recordFrameGLErrors);
    QApplication app(argc, argv);
    StageScreenGLTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StageScreenGLTest.moc"
