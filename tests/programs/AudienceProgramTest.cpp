// The built program as an exhibitor uses it, on an X server of this test's
// own with openbox: the display kept awake while the music plays and only
// then (the X server's screen saver, and a screen saver service on a private
// session bus, whose refusal is said once), the pointer hidden while it rests over the picture, the show
// on the monitor --screen names, and the sound on the output --audio-device
// names (two null sinks on a PulseAudio server of the test's own).
#include "XShowWindow.h"
#include "show/ShowFiles.h"
#include "support/ChildProcess.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramFixture.h"
#include "support/ToolEnvironment.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <memory>

namespace {

// Two monitors side by side on the one screen of the X server.
const QRect kLeft(0, 0, 960, 1080);
const QRect kRight(960, 0, 960, 1080);

// What the program sent to the session bus's screen saver, in order:
// "Inhibit <application> <cookie>" and "UnInhibit <cookie>". With a delay, it
// answers Inhibit that much later, as a busy desktop may; with a refusal, it
// answers Inhibit with that error.
class ScreenSaverService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList m_calls;
    int m_replyDelayMs = 0;
    QString m_refusal;

public slots:
    Q_SCRIPTABLE uint Inhibit(const QString& application, const QString& reason)
    {
        ++m_cookie;
        m_calls << QStringLiteral("Inhibit %1 %2").arg(application).arg(m_cookie);
        m_reasons << reason;
        if (!m_refusal.isEmpty()) {
            sendErrorReply(m_refusal, QStringLiteral("not while the machine presents"));
            return 0;
        }
        if (m_replyDelayMs > 0) {
            setDelayedReply(true);
            const QDBusMessage reply = message().createReply(m_cookie);
            QDBusConnection bus = connection();
            QTimer::singleShot(m_replyDelayMs, this, [bus, reply]() mutable { bus.send(reply); });
        }
        return m_cookie;
    }

    Q_SCRIPTABLE void UnInhibit(uint cookie) { m_calls << QStringLiteral("UnInhibit %1").arg(cookie); }

public:
    QStringList m_reasons;

private:
    uint m_cookie = 0;
};

// Root mean square of raw 32-bit float samples.
double rms(const QByteArray& raw)
{
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const qsizetype count = raw.size() / qsizetype(sizeof(float));
    double sum = 0.0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / double(count)) : 0.0;
}

} // namespace

class AudienceProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QProcess m_windowManager;
    XShowWindow m_x;
    // The program of the current test, and its window once found.
    std::unique_ptr<QProcess> m_program;
    unsigned long m_window = 0;

    // The program in the working directory, whose data/ has the show's
    // pictures and 4 s of music, with `extra` added to its environment: on
    // SDL's dummy driver unless `extra` names a PulseAudio server, and on no
    // session bus unless `extra` names one.
    void startProgram(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (!extra.contains(QStringLiteral("PULSE_SERVER")))
            env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(env);
        m_program->setWorkingDirectory(m_work.path());
        m_program->start(QStringLiteral(KALMORIX_PROGRAM), arguments);
        m_window = 0;
    }

    // Waits for the program's window to be on screen; what went wrong, or
    // nothing.
    QByteArray waitForWindow()
    {
        const QDeadlineTimer deadline(30000);
        if (!m_program->waitForStarted())
            return "the program did not start";
        while (!m_window && !deadline.hasExpired() && m_program->state() == QProcess::Running) {
            m_window = m_x.find(m_program->processId(), "KALMORIX");
            if (!m_window)
                QTest::qWait(50);
        }
        if (m_window)
            return QByteArray();
        return "no window; the program " + QByteArray(m_program->state() == QProcess::Running ? "runs" : "ended")
            + ", saying: " + m_program->readAllStandardError();
    }

    // Waits for the program to end; what went wrong, or nothing when it
    // ended with status 0.
    QByteArray waitForZero(int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        // The event loop runs meanwhile: a service of the test may be asked.
        while (m_program->state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        if (m_program->state() != QProcess::NotRunning)
            return "still running after " + QByteArray::number(timeoutMs) + " ms";
        if (m_program->exitStatus() != QProcess::NormalExit || m_program->exitCode() != 0)
            return "ended with " + QByteArray(m_program->exitStatus() == QProcess::NormalExit ? "status " : "signal ")
                + QByteArray::number(m_program->exitCode()) + ", saying: " + m_program->readAllStandardError();
        return QByteArray();
    }

    // For `milliseconds` from now, the X server's screen saver never comes on.
    bool saverStaysOffFor(int milliseconds)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            if (m_x.screenSaverIsOn())
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    // How loud each of `sinks` (their monitors, recorded on the PulseAudio
    // server `env` names) was while the program played its music on the last.
    bool recordWhilePlaying(const QProcessEnvironment& env, const QStringList& sinks, QList<double>* levels)
    {
        std::vector<std::unique_ptr<QProcess>> recorders;
        for (const QString& sink : sinks) {
            auto recorder = std::make_unique<QProcess>();
            recorder->setProcessEnvironment(env);
            dieWithTest(*recorder);
            recorder->start(QStringLiteral("parec"), {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                                                       QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                                       QStringLiteral("--channels=2"), QStringLiteral("--rate=44100")});
            if (!recorder->waitForStarted())
                return false;
            recorders.push_back(std::move(recorder));
        }
        QProcessEnvironment server;
        server.insert(QStringLiteral("PULSE_SERVER"), env.value(QStringLiteral("PULSE_SERVER")));
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--audio-device"), sinks.last()}, server);
        const bool ended = waitForZero(20000).isEmpty();
        for (auto& recorder : recorders) {
            recorder->terminate();
            recorder->waitForFinished(5000);
            levels->append(rms(recorder->readAllStandardOutput()));
        }
        return ended;
    }

    // A private session bus, `dbus-daemon --session`: its address, or empty.
    QString startSessionBus(QProcess* bus)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            qWarning("dbus-daemon is needed (scripts/install-deps installs it)");
            return QString();
        }
        bus->setProcessEnvironment(toolEnvironment());
        dieWithTest(*bus);
        bus->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!bus->waitForStarted())
            return QString();
        QDeadlineTimer deadline(10000);
        while (!bus->canReadLine() && !deadline.hasExpired())
            bus->waitForReadyRead(100);
        return QString::fromUtf8(bus->readLine()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        QVERIFY(m_x.isOpen());
        const QDir work(m_work.path());
        VERIFY_NO_FAULT(makeShowData(work));

        // Two monitors on the one screen, the way `xrandr --setmonitor` makes
        // them on a desktop; the first takes over the screen's own output.
        QProcess xrandr;
        xrandr.setProcessEnvironment(toolEnvironment());
        for (const QStringList& monitor : {QStringList{QStringLiteral("LEFT"), QStringLiteral("960/254x1080/286+0+0"),
                                                       QStringLiteral("screen")},
                                           QStringList{QStringLiteral("RIGHT"), QStringLiteral("960/254x1080/286+960+0"),
                                                       QStringLiteral("none")}}) {
            xrandr.start(QStringLiteral("xrandr"), QStringList{QStringLiteral("--setmonitor")} + monitor);
            QVERIFY(xrandr.waitForFinished());
            QVERIFY2(xrandr.exitCode() == 0, xrandr.readAllStandardError());
        }

        VERIFY_NO_FAULT(startWindowManager(m_windowManager));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.hasWindowManager(), 30000);
        QCOMPARE(m_windowManager.state(), QProcess::Running);
    }

    void cleanup()
    {
        if (m_program)
            stopProcess(*m_program);
        m_program.reset();
        m_x.setScreenSaverTimeout(0);
    }

    void cleanupTestCase()
    {
        stopProcess(m_windowManager);
    }

    // The X server's saver, at 2 s: it stays off while the show plays, and
    // comes on while it is paused and after the music. The saver is set once
    // the window is there, which is when the show plays: a loaded machine can
    // take longer than 2 s to get there, and the saver must not come on
    // before the program could have a say.
    void xScreenSaverStaysOffWhilePlaying()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForWindow());
        m_x.setScreenSaverTimeout(2);
        QVERIFY2(saverStaysOffFor(3500), "the screen saver came on while the show played");
        // Keys sent to the window are no input to the X server's saver.
        m_x.key(m_window, "space", false);
        QTRY_VERIFY2_WITH_TIMEOUT(m_x.screenSaverIsOn(), "no screen saver while paused", 10000);
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero());
    }

    // The music is 4 s long: the saver is given back when it ends, while the
    // program still waits out its two seconds, not only once it is gone. When
    // the last suspension of the saver is given back, the X server notes that
    // moment as input (and the saver comes on one timeout later), so the idle
    // time it reports says when that was, however late this test looks; the
    // program still ran then if its window was still there afterwards. Nothing
    // else in the test is input to the server.
    void xScreenSaverComesBackAfterTheMusic()
    {
        // Counted from here: until the program gives the saver back, the idle
        // time is the time since this call.
        m_x.setScreenSaverTimeout(2);
        QElapsedTimer sinceReset;
        sinceReset.start();
        startProgram({QStringLiteral("--windowed")});
        VERIFY_NO_FAULT(waitForWindow());
        const pid_t pid = pid_t(m_program->processId());
        qint64 windowSeenMs = -1;
        qint64 releasedMs = -1;
        const QDeadlineTimer deadline(120000);
        while (releasedMs < 0 && !deadline.hasExpired()) {
            const qint64 idle = m_x.idleMs();
            const qint64 now = sinceReset.elapsed();
            // Asked after the idle time: a window still there now was there
            // at the moment that idle time points to.
            const bool windowThere = m_x.find(pid, "KALMORIX") != 0;
            QVERIFY2(idle >= 0, "the X server does not say its idle time");
            // The reset above is "now" within a few milliseconds; a moment
            // well after it is the program's.
            if (now - idle > 500)
                releasedMs = now - idle;
            else if (!windowThere && m_program->state() == QProcess::NotRunning)
                break;
            if (windowThere)
                windowSeenMs = now;
            QTest::qWait(20);
        }
        QVERIFY2(releasedMs >= 0, "the screen saver was never given back");
        QVERIFY2(windowSeenMs >= releasedMs,
                 qPrintable(QStringLiteral("the screen saver was given back only when the program ended (at %1 ms, "
                                           "its window last seen at %2 ms)")
                                .arg(releasedMs)
                                .arg(windowSeenMs)));
        // And it does come back, one timeout after that moment.
        QTRY_VERIFY2_WITH_TIMEOUT(m_x.screenSaverIsOn(), "no screen saver after the music", 20000);
        VERIFY_NO_FAULT(waitForZero());
    }

    // A screen saver service on a private session bus: asked to inhibit when
    // the show starts, given the cookie back on pause and on every way out.
    void sessionScreenSaverIsInhibitedWhilePlaying_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way :
             {"Escape", "window closed", "SIGTERM", "SIGINT", "end of the music", "Escape before the answer"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }

    void sessionScreenSaverIsInhibitedWhilePlaying()
    {
        QFETCH(QString, way);
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is needed (scripts/install-deps installs it)");
        QProcess bus;
        bus.setProcessEnvironment(toolEnvironment());
        dieWithTest(bus);
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        const QString connectionName = QStringLiteral("audience-") + way;
        ScreenSaverService service;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
            QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
            QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service,
                                              QDBusConnection::ExportScriptableSlots));
        }

        QProcessEnvironment env;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        const bool toTheEnd = way == QLatin1String("end of the music");
        // The program leaves while its first Inhibit waits for an answer.
        const bool unanswered = way == QLatin1String("Escape before the answer");
        if (unanswered)
            service.m_replyDelayMs = 1500;
        startProgram(toTheEnd ? QStringList{QStringLiteral("--windowed")}
                              : QStringList{QStringLiteral("--windowed"), QStringLiteral("--loop")},
                     env);
        VERIFY_NO_FAULT(waitForWindow());
        QTRY_COMPARE_WITH_TIMEOUT(service.m_calls, QStringList{QStringLiteral("Inhibit KALMORIX 1")}, 10000);
        QVERIFY(!service.m_reasons.constFirst().isEmpty());

        if (!toTheEnd && !unanswered) {
            // A pause gives it back, playing on takes it again.
            m_x.key(m_window, "space", false);
            QTRY_COMPARE_WITH_TIMEOUT(service.m_calls.size(), 2, 10000);
            QCOMPARE(service.m_calls.last(), QStringLiteral("UnInhibit 1"));
            m_x.key(m_window, "space", false);
            QTRY_COMPARE_WITH_TIMEOUT(service.m_calls.size(), 3, 10000);
            QCOMPARE(service.m_calls.last(), QStringLiteral("Inhibit KALMORIX 2"));
        }
        const QString last = QStringLiteral("UnInhibit %1").arg(toTheEnd || unanswered ? 1 : 2);
        if (way.startsWith(QLatin1String("Escape")))
            m_x.key(m_window, "Escape", false);
        else if (way == QLatin1String("window closed"))
            m_x.close(m_window);
        else if (way == QLatin1String("SIGTERM"))
            ::kill(pid_t(m_program->processId()), SIGTERM);
        else if (way == QLatin1String("SIGINT"))
            ::kill(pid_t(m_program->processId()), SIGINT);
        if (toTheEnd) {
            // Given back when the music ends, 2 s before the program does.
            QTRY_VERIFY_WITH_TIMEOUT(service.m_calls.contains(last), 10000);
            QCOMPARE(m_program->state(), QProcess::Running);
        }
        VERIFY_NO_FAULT(waitForZero());
        QCOMPARE(service.m_calls.last(), last);
        QDBusConnection::disconnectFromBus(connectionName);
        stopProcess(bus);
    }

    // A service that refuses is said once, however often the show asks (a
    // pause and play ask again), and the show plays on; a bus without the
    // service is no refusal, and says nothing.
    void aRefusedInhibitIsSaidOnce_data()
    {
        QTest::addColumn<bool>("serviceThere");
        QTest::newRow("the service refuses") << true;
        QTest::newRow("no service on the bus") << false;
    }

    void aRefusedInhibitIsSaidOnce()
    {
        QFETCH(bool, serviceThere);
        QProcess bus;
        const QString address = startSessionBus(&bus);
        QVERIFY(!address.isEmpty());
        const QString connectionName = QStringLiteral("refusing-%1").arg(serviceThere);
        ScreenSaverService service;
        service.m_refusal = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
        if (serviceThere) {
            QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName);
            QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
            QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &service,
                                              QDBusConnection::ExportScriptableSlots));
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")}, env);
        VERIFY_NO_FAULT(waitForWindow());
        QByteArray errors;
        if (serviceThere) {
            // Said once the refusal is back; then paused and played again.
            QTRY_VERIFY_WITH_TIMEOUT((errors += m_program->readAllStandardError()).contains("SessionInhibitor"), 10000);
            QCOMPARE(service.m_calls.size(), 1);
            // The remote control on the same bus says when each key was taken.
            const auto status = [&connectionName] {
                QDBusMessage get = QDBusMessage::createMethodCall(
                    QStringLiteral("org.mpris.MediaPlayer2.kalmorix"), QStringLiteral("/org/mpris/MediaPlayer2"),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
                get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
                const QDBusMessage reply = QDBusConnection(connectionName).call(get, QDBus::Block, 2000);
                return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
            };
            m_x.key(m_window, "space", false);
            QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Paused"), 10000);
            m_x.key(m_window, "space", false);
            QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Playing"), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(service.m_calls, (QStringList{"Inhibit KALMORIX 1", "Inhibit KALMORIX 2"}),
                                      10000);
        }
        // Leaving waits for an answer still on its way, so whatever the
        // answers were, they have been taken when the program ends.
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero());
        QStringList said;
        errors += m_program->readAllStandardError();
        for (const QString& line : QString::fromLocal8Bit(errors).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("SessionInhibitor")))
                said << line;
        }
        const QStringList expected{QStringLiteral(
            "SessionInhibitor::inhibit(): org.freedesktop.ScreenSaver refused to keep the display awake: "
            "org.freedesktop.DBus.Error.AccessDenied: not while the machine presents")};
        QCOMPARE(said, serviceThere ? expected : QStringList());
        if (serviceThere)
            QDBusConnection::disconnectFromBus(connectionName);
        stopProcess(bus);
    }

    // The pointer over the picture goes after resting 1 s and comes back at once
    // when it moves, in a window and full screen.
    void pointerHidesAtRest_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }

    void pointerHidesAtRest()
    {
        QFETCH(bool, fullScreen);
        startProgram(fullScreen ? QStringList{QStringLiteral("--loop")}
                                : QStringList{QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForWindow());
        QTRY_VERIFY_WITH_TIMEOUT(m_x.geometry(m_window).width() >= 800, 10000);
        const QPoint centre = m_x.geometry(m_window).center();
        m_x.movePointer(centre);
        QTRY_VERIFY2_WITH_TIMEOUT(m_x.pointerIsBlank(), "the pointer stays over the picture", 15000);
        // It comes back when it moves: moved on and on, as a hand on the
        // mouse does, until it shows (a busy program may take a while to
        // react, and each move keeps it from hiding again meanwhile).
        bool shown = false;
        for (int step = 0; !shown && step < 300; ++step) {
            m_x.movePointer(centre + QPoint(7 + step % 2, 5));
            QTest::qWait(50);
            shown = !m_x.pointerIsBlank();
        }
        QVERIFY2(shown, "the pointer does not come back when moved");
        // And it goes again once it rests.
        QTRY_VERIFY2_WITH_TIMEOUT(m_x.pointerIsBlank(), "the pointer stays after it rests again", 15000);
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero());
    }

    // --screen by the monitor's name or its number: the show fills that
    // monitor, Alt+Return gives a window on it and full screen again.
    void showsOnTheScreenAskedFor_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("by name") << QStringLiteral("RIGHT");
        QTest::newRow("by number") << QStringLiteral("1");
    }

    void showsOnTheScreenAskedFor()
    {
        QFETCH(QString, screen);
        startProgram({QStringLiteral("--screen"), screen, QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForWindow());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(m_window), kRight, 10000);
        m_x.key(m_window, "Return", true);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(m_window).size(), QSize(800, 600), 10000);
        QVERIFY2(kRight.contains(m_x.geometry(m_window)), "the window left its monitor");
        m_x.key(m_window, "Return", true);
        QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(m_window), kRight, 10000);
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero());

        // Without the option: the primary screen, which is the first here.
        startProgram({QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForWindow());
        QTRY_COMPARE_WITH_TIMEOUT(m_x.geometry(m_window), kLeft, 10000);
    }

    void namesTheScreensThereAre_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("no such name") << QStringLiteral("HDMI-9");
        QTest::newRow("number past the last") << QStringLiteral("2");
        QTest::newRow("negative") << QStringLiteral("-1");
    }

    void namesTheScreensThereAre()
    {
        QFETCH(QString, screen);
        startProgram({QStringLiteral("--screen"), screen});
        QVERIFY(m_program->waitForFinished(15000));
        QCOMPARE(m_program->exitCode(), 2);
        QCOMPARE(m_program->readAllStandardError(),
                 QStringLiteral("kalmorix: --screen: no screen '%1' (the screens: 0 'LEFT', 1 'RIGHT')\n")
                     .arg(screen)
                     .toUtf8());
    }

    // --audio-device on a PulseAudio server with two sinks: the music is
    // heard on the one named and not on the other; a name that is not there
    // is one line naming those that are.
    void playsOnTheOutputAskedFor()
    {
        QTemporaryDir serverDir;
        QVERIFY(serverDir.isValid());
        const QString socket = serverDir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("HOME"), serverDir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), serverDir.path());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        QProcessEnvironment serverEnv = env;
        serverEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), serverDir.path());
        QProcess server;
        server.setProcessEnvironment(serverEnv);
        dieWithTest(server);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("pulseaudio"),
                     {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--log-level=error", "-L",
                      "module-null-sink sink_name=one", "-L", "module-null-sink sink_name=two", "-L",
                      "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
        QVERIFY(server.waitForStarted());
        QProcess info;
        info.setProcessEnvironment(env);
        const QDeadlineTimer deadline(10000);
        for (;;) {
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            QVERIFY(info.waitForFinished());
            if (info.exitCode() == 0 || deadline.hasExpired())
                break;
            QTest::qWait(100);
        }
        QCOMPARE(info.exitCode(), 0);

        QList<double> levels;
        QVERIFY(recordWhilePlaying(env, {QStringLiteral("one"), QStringLiteral("two")}, &levels));
        QVERIFY2(levels[1] > 0.05 && levels[0] < 0.001,
                 qPrintable(QStringLiteral("one: %1, two: %2").arg(levels[0]).arg(levels[1])));

        QProcessEnvironment program;
        program.insert(QStringLiteral("PULSE_SERVER"), env.value(QStringLiteral("PULSE_SERVER")));
        startProgram({QStringLiteral("--audio-device"), QStringLiteral("three")}, program);
        QVERIFY(m_program->waitForFinished(15000));
        QCOMPARE(m_program->exitCode(), 2);
        QCOMPARE(m_program->readAllStandardError(),
                 QByteArray("kalmorix: --audio-device: no output 'three' (the outputs: 'one', 'two')\n"));
        stopProcess(server);
    }

    // Without a sound server, SDL's device names: its dummy driver has one.
    void takesSdlsOutputNames()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--audio-device"),
                      QStringLiteral("System audio output device")});
        VERIFY_NO_FAULT(waitForWindow());
        VERIFY_NO_FAULT(waitForZero());
        QCOMPARE(m_program->readAllStandardError(), QByteArray());

        startProgram({QStringLiteral("--audio-device"), QStringLiteral("hdmi")});
        QVERIFY(m_program->waitForFinished(15000));
        QCOMPARE(m_program->exitCode(), 2);
        QCOMPARE(m_program->readAllStandardError(),
                 QByteArray("kalmorix: --audio-device: no output 'hdmi' (the outputs: 'System audio output device')\n"));
    }
};

int main(int argc, char** argv)
{
    // It changes the X server's screen saver and monitors and runs a window
    // manager: on a server of its own.
    if (!onPrivateDisplay(argc, argv, "1920x1080x24"))
        return 1;
    QCoreApplication app(argc, argv);
    AudienceProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AudienceProgramTest.moc"
