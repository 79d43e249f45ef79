// The built program on a monitor that is switched off and on again, on an X
// server of this test's own with openbox and two RandR monitors side by side
// (LEFT 1280x1024 and RIGHT 1024x768, as `xrandr --setmonitor` makes them):
// the show goes back to the monitor it was given when that comes back, full
// screen or at its place in a window, again and again; and when the last
// monitor goes (Qt's placeholder screen) and comes back, the same.
#include "XShowWindow.h"
#include "show/ShowFiles.h"
#include "support/ChildProcess.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramFixture.h"
#include "support/ToolEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

struct Monitor
{
    const char* name;
    QRect area;
    // As `xrandr --setmonitor` takes it: size in pixels and millimetres, and place.
    const char* geometry;
};

const Monitor kLeft{"LEFT", QRect(0, 0, 1280, 1024), "1280/338x1024/270+0+0"};
const Monitor kRight{"RIGHT", QRect(1280, 0, 1024, 768), "1024/270x768/203+1280+0"};

// Runs xrandr with these arguments; its standard output, and whether it ended with 0.
bool xrandr(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.start(QStringLiteral("xrandr"), arguments);
    if (!process.waitForFinished(30000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The names of the RandR monitors there are now.
QStringList monitors()
{
    QByteArray listing;
    if (!xrandr({QStringLiteral("--listmonitors")}, &listing))
        return {QStringLiteral("(xrandr --listmonitors failed)")};
    // " 0: LEFT 1280/338x1024/270+0+0 " after the "Monitors: 2" line.
    QStringList names;
    const QRegularExpression line(QStringLiteral("^\\s*\\d+: [+*]*(\\S+) "));
    for (const QByteArray& row : listing.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(row));
        if (match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

bool addMonitor(const Monitor& monitor)
{
    return xrandr({QStringLiteral("--setmonitor"), QLatin1String(monitor.name), QLatin1String(monitor.geometry),
                   QStringLiteral("none")});
}

bool removeMonitor(const Monitor& monitor)
{
    return xrandr({QStringLiteral("--delmonitor"), QLatin1String(monitor.name)});
}

} // namespace

class ScreenReturnProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QProcess m_windowManager;
    XShowWindow m_x;
    std::unique_ptr<QProcess> m_program;

    void startProgram(const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(env);
        m_program->setWorkingDirectory(m_work.path());
        dieWithTest(*m_program);
        m_program->start(QStringLiteral(KALMORIX_PROGRAM), arguments + QStringList{QStringLiteral("--loop")});
        m_program->waitForStarted();
    }

    // The program's window, where the X server shows it now; empty while
    // there is none (or the program ended).
    QRect showArea()
    {
        if (!m_program || m_program->state() != QProcess::Running)
            return QRect();
        const unsigned long window = m_x.find(m_program->processId(), "KALMORIX");
        return window ? m_x.geometry(window) : QRect();
    }

    // Waits until the program's window has been `area` for a while (the
    // window manager may still be moving it); what went wrong, or nothing.
    QByteArray waitForArea(const QRect& area, const char* when)
    {
        const QDeadlineTimer deadline(60000);
        int times = 0;
        QRect seen;
        while (!deadline.hasExpired() && m_program->state() == QProcess::Running) {
            seen = showArea();
            times = seen == area ? times + 1 : 0;
            if (times == 5)
                return QByteArray();
            QTest::qWait(100);
        }
        const auto describe = [](const QRect& r) {
            return QByteArray::number(r.x()) + ',' + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width())
                + 'x' + QByteArray::number(r.height());
        };
        if (m_program->state() != QProcess::Running)
            return QByteArray(when) + ": the program ended, saying: " + m_program->readAllStandardError();
        return QByteArray(when) + ": the window is at " + describe(seen) + ", not " + describe(area);
    }

    // The program has handled the X events up to now (a monitor's change,
    // which it might otherwise see only together with the next one).
    QByteArray waitForProgramToSee(const char* when)
    {
        if (!m_program || m_program->state() != QProcess::Running)
            return QByteArray(when) + ": the program ended, saying: " + m_program->readAllStandardError();
        const unsigned long window = m_x.find(m_program->processId(), "KALMORIX");
        if (!window)
            return QByteArray(when) + ": no window";
        if (!m_x.ping(window, 60000))
            return QByteArray(when) + ": the program does not answer";
        return QByteArray();
    }

    // The program's window appears (anywhere) and the program still runs.
    QByteArray waitForWindow(const char* when)
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && m_program->state() == QProcess::Running) {
            if (!showArea().isEmpty())
                return QByteArray();
            QTest::qWait(100);
        }
        if (m_program->state() == QProcess::Running)
            return QByteArray(when) + ": no window; the program runs";
        return QByteArray(when) + ": no window; the program ended, saying: " + m_program->readAllStandardError();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        QVERIFY(m_x.isOpen());
        const QDir work(m_work.path());
        VERIFY_NO_FAULT(makeShowData(work));

        // The screen's one output off, so that only the monitors made here
        // are there and the last of them can go. Xvfb cannot change its
        // screen's size, which xrandr tries next and reports as a failure.
        xrandr({QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--off")});
        QVERIFY(addMonitor(kLeft));
        QVERIFY(addMonitor(kRight));
        QCOMPARE(monitors(), (QStringList{QStringLiteral("LEFT"), QStringLiteral("RIGHT")}));

        VERIFY_NO_FAULT(startWindowManager(m_windowManager));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.hasWindowManager(), 30000);
    }

    void cleanup()
    {
        if (m_program)
            stopProcess(*m_program);
        m_program.reset();
        // Both monitors again, for the next test.
        const QStringList there = monitors();
        for (const Monitor& monitor : {kLeft, kRight}) {
            if (!there.contains(QLatin1String(monitor.name)))
                addMonitor(monitor);
        }
    }

    void cleanupTestCase() { stopProcess(m_windowManager); }

    // --screen RIGHT, full screen: RIGHT switched off, the show plays on
    // where it is put; RIGHT on again, the show fills it again. Twice.
    void fullScreenComesBackToItsMonitor()
    {
        startProgram({QStringLiteral("--screen"), QStringLiteral("RIGHT")});
        VERIFY_NO_FAULT(waitForArea(kRight.area, "at start"));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(removeMonitor(kRight));
            VERIFY_NO_FAULT(waitForProgramToSee("RIGHT gone"));
            VERIFY_NO_FAULT(waitForArea(kLeft.area, "RIGHT gone"));
            QVERIFY(addMonitor(kRight));
            VERIFY_NO_FAULT(waitForArea(kRight.area, "RIGHT back"));
        }
    }

    // In a window on RIGHT, moved there by the user: RIGHT off and on
    // again, the window is back where it was on RIGHT.
    void windowComesBackToItsPlace()
    {
        startProgram({QStringLiteral("--screen"), QStringLiteral("RIGHT"), QStringLiteral("--windowed")});
        VERIFY_NO_FAULT(waitForWindow("at start"));
        QTRY_VERIFY_WITH_TIMEOUT(kRight.area.contains(showArea()), 30000);
        const QRect centred = showArea();
        m_x.move(m_x.find(m_program->processId(), "KALMORIX"), kRight.area.topLeft() + QPoint(40, 30));
        QTRY_VERIFY_WITH_TIMEOUT(!showArea().isEmpty() && showArea() != centred, 30000);
        const QRect place = showArea();
        VERIFY_NO_FAULT(waitForArea(place, "moved"));
        QVERIFY(kRight.area.contains(place));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(removeMonitor(kRight));
            VERIFY_NO_FAULT(waitForProgramToSee("RIGHT gone"));
            QVERIFY(addMonitor(kRight));
            VERIFY_NO_FAULT(waitForArea(place, "RIGHT back"));
        }
    }

    // Both monitors go, RIGHT first: Qt turns the last screen into a
    // placeholder. LEFT comes back, and the show fills it; then RIGHT, and
    // the show goes back there.
    void lastMonitorGoesAndComesBack()
    {
        startProgram({QStringLiteral("--screen"), QStringLiteral("RIGHT")});
        VERIFY_NO_FAULT(waitForArea(kRight.area, "at start"));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(removeMonitor(kRight));
            VERIFY_NO_FAULT(waitForProgramToSee("RIGHT gone"));
            VERIFY_NO_FAULT(waitForArea(kLeft.area, "RIGHT gone"));
            QVERIFY(removeMonitor(kLeft));
            QCOMPARE(monitors(), QStringList());
            VERIFY_NO_FAULT(waitForProgramToSee("no monitor"));
            QVERIFY(addMonitor(kLeft));
            VERIFY_NO_FAULT(waitForArea(kLeft.area, "LEFT back"));
            VERIFY_NO_FAULT(waitForProgramToSee("LEFT back"));
            QVERIFY(addMonitor(kRight));
            VERIFY_NO_FAULT(waitForArea(kRight.area, "RIGHT back"));
        }
    }
};

int main(int argc, char** argv)
{
    // It changes the X server's monitors and runs a window manager: on a
    // server of its own, as wide as both monitors.
    if (!onPrivateDisplay(argc, argv, "2304x1024x24"))
        return 1;
    QCoreApplication app(argc, argv);
    ScreenReturnProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenReturnProgramTest.moc"
