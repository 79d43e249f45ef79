// The stage under a window manager, as a user sees it: only it makes an X11
// window full screen (the stage starts covering the screen and Alt+Return
// gives the 800 x 600 window and back) or minimizes it (nothing is drawn
// meanwhile).
#include "support/GLTest.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <X11/Xlib.h>

class FullScreenWmTest : public QObject
{
    Q_OBJECT

private:
    QProcess m_windowManager;

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        QVERIFY2(!openbox.isEmpty(), "openbox is needed (scripts/install-deps installs it)");
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
        QVERIFY(m_windowManager.waitForStarted());
        // A window manager has taken over the screen once it owns WM_S0.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 && x11->display());
        const Atom manager = XInternAtom(x11->display(), "WM_S0", False);
        QTRY_VERIFY_WITH_TIMEOUT(XGetSelectionOwner(x11->display(), manager) != None, 30000);
        QCOMPARE(m_windowManager.state(), QProcess::Running);
    }

    void cleanupTestCase()
    {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(3000))
            m_windowManager.kill();
    }

    void startsFullScreenAndTogglesToTheWindow()
    {
        TestStage stage;
        stage.setWindowTitle(QStringLiteral("KALMORIX"));
        stage.resize(800, 600);
        stage.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&stage));
        const QSize screen = stage.screen()->geometry().size();
        QTRY_COMPARE_WITH_TIMEOUT(stage.size(), screen, 30000);
        QVERIFY(stage.isFullScreen());

        // The letterbox of a full-screen frame follows the screen's shape.
        const QImage full = stage.frameAt(0);
        QCOMPARE(full.size(), screen);
        QCOMPARE(stage.viewport(), KvexWidget::viewportFor(screen.width(), screen.height()));

        QTest::keyClick(&stage, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(!stage.isFullScreen());
        QTRY_COMPARE_WITH_TIMEOUT(stage.size(), QSize(800, 600), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(stage.frameAt(0).size(), QSize(800, 600), 30000);
        QCOMPARE(stage.viewport(), QRect(0, 0, 800, 600));

        QTest::keyClick(&stage, Qt::Key_Return, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(stage.size(), screen, 30000);
    }

    // Minimized (the window manager unmaps it), the stage draws no frame and
    // its repaint loop stands still; restored, it draws again by itself.
    void minimizedStageDrawsNothing()
    {
        TestStage stage;
        QVERIFY(stage.showAt(400, 300));
        QTRY_VERIFY_WITH_TIMEOUT(stage.framesDrawn() > 5, 10000);
        QVERIFY(stage.isSeen());

        stage.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!stage.isSeen(), 10000);
        const int drawn = stage.framesDrawn();
        const int requests = stage.repaintRequests();
        QTest::qWait(500);
        QCOMPARE(stage.framesDrawn(), drawn);
        QCOMPARE(stage.repaintRequests(), requests);

        stage.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(stage.isSeen(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(stage.framesDrawn() > drawn + 5, 10000);
    }
};

KALMORIX_GL_TEST_MAIN(FullScreenWmTest)
#include "FullScreenWmTest.moc"
