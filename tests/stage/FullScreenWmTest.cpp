// Full screen as a user sees it: with a window manager running (only it makes
// an X11 window full screen), the stage starts covering the screen and
// Alt+Return gives the 800 x 600 window and back.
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
};

KALMORIX_GL_TEST_MAIN(FullScreenWmTest)
#include "FullScreenWmTest.moc"
