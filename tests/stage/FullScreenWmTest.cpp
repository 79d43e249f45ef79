// Full screen as a user sees it: with a window manager running (only it makes
// an X11 window full screen), the stage starts covering the screen and
// Alt+Return gives the 800 x 600 window and back.
#include "support/GLTest.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

class FullScreenWmTest : public QObject
{
    Q_OBJECT

private:
    QProcess m_windowManager;

private slots:
    void initTestCase()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        QVERIFY2(!openbox.isEmpty(), "openbox is needed (scripts/install-deps installs it)");
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
        QVERIFY(m_windowManager.waitForStarted());
        // Give it a moment to take over the display.
        QTest::qWait(1000);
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
        QTRY_COMPARE(stage.size(), screen);
        QVERIFY(stage.isFullScreen());

        // The letterbox of a full-screen frame follows the screen's shape.
        const QImage full = stage.frameAt(0);
        QCOMPARE(full.size(), screen);
        QCOMPARE(stage.viewport(), KvexWidget::viewportFor(screen.width(), screen.height()));

        QTest::keyClick(&stage, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(!stage.isFullScreen());
        QTRY_COMPARE(stage.size(), QSize(800, 600));
        QTRY_COMPARE(stage.frameAt(0).size(), QSize(800, 600));
        QCOMPARE(stage.viewport(), QRect(0, 0, 800, 600));

        QTest::keyClick(&stage, Qt::Key_Return, Qt::AltModifier);
        QTRY_COMPARE(stage.size(), screen);
    }
};

KALMORIX_GL_TEST_MAIN(FullScreenWmTest)
#include "FullScreenWmTest.moc"
