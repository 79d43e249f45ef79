// The built program as a service manager runs it: what it says through
// systemd's notify protocol, read from a datagram socket of the test's own
// (NOTIFY_SOCKET, WATCHDOG_USEC, WATCHDOG_PID), on an X server of the test's
// own with openbox: ready once its window shows a frame, keep-alives while it
// is seen, minimized or paused and none while it is stopped, stopping on
// every way out; no keep-alives for a watchdog meant for another process;
// what it is doing (STATUS=) from READY=1 on, and where its sound goes on a
// PulseAudio server of the test's own whose sink goes and comes back; no
// keep-alives while that server is stopped and the show's clock stands.
#include "XShowWindow.h"
#include "show/ShowFiles.h"
#include "support/ChildProcess.h"
#include "support/NotifySocket.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramFixture.h"
#include "support/ToolEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// The state letter of process `pid` in /proc (R, S, T for stopped, ...).
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold anything; the state follows the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
}

// A watchdog timeout that even a slow machine under ASan meets easily: the
// program's keep-alives come every eighth of it.
constexpr char kWatchdogUsec[] = "2000000";

} // namespace

class ServiceProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QProcess m_windowManager;
    XShowWindow m_x;
    std::unique_ptr<NotifySocket> m_socket;
    std::unique_ptr<QProcess> m_program;
    unsigned long m_window = 0;
    // What the program said so far, in order, one entry a line, but for
    // its STATUS= lines, which are in m_statuses without "STATUS=".
    QList<QByteArray> m_said;
    QList<QByteArray> m_statuses;
    // The whole datagram READY=1 came in.
    QByteArray m_readyMessage;
    // The program's, kept: QProcess forgets it once the program ends.
    qint64 m_pid = 0;
    qint64 m_wrongSender = 0;

    // The program in the working directory (the show's pictures, 4 s of
    // music), with NOTIFY_SOCKET naming the test's socket, plus `extra`.
    // With `ownWatchdog`, WATCHDOG_PID is the program's own pid, as systemd
    // sets it: a shell puts its pid there and replaces itself with the program.
    void startProgram(const QStringList& arguments, const QProcessEnvironment& extra, bool ownWatchdog)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
        env.insert(QStringLiteral("NOTIFY_SOCKET"), m_socket->path());
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        // An empty SDL_AUDIODRIVER in `extra`: the sound server's output.
        if (env.value(QStringLiteral("SDL_AUDIODRIVER")).isEmpty())
            env.remove(QStringLiteral("SDL_AUDIODRIVER"));
        m_program = std::make_unique<QProcess>();
        m_program->setProcessEnvironment(env);
        m_program->setWorkingDirectory(m_work.path());
        if (ownWatchdog)
            m_program->start(QStringLiteral("sh"),
                             QStringList{QStringLiteral("-c"), QStringLiteral("WATCHDOG_PID=$$ exec \"$0\" \"$@\""),
                                         QStringLiteral(KALMORIX_PROGRAM)}
                                 + arguments);
        else
            m_program->start(QStringLiteral(KALMORIX_PROGRAM), arguments);
        m_program->waitForStarted();
        m_pid = m_program->processId();
        m_window = 0;
        m_said.clear();
        m_statuses.clear();
        m_readyMessage.clear();
        m_wrongSender = 0;
    }

    // Reads what arrived; every message must come from the program itself.
    void collect()
    {
        for (const NotifySocket::Message& message : m_socket->read()) {
            for (const QByteArray& line : message.text.split('\n')) {
                if (line.startsWith("STATUS="))
                    m_statuses << line.mid(7);
                else
                    m_said << line;
                if (line == "READY=1")
                    m_readyMessage = message.text;
            }
            if (message.pid != m_pid)
                m_wrongSender = message.pid;
        }
    }

    // Waits until the program said `text` `count` more times than it had
    // when called (or ended); true when it did.
    bool waitToSay(const QByteArray& text, int count = 1, int timeoutMs = 60000)
    {
        collect();
        const qsizetype target = m_said.count(text) + count;
        const QDeadlineTimer deadline(timeoutMs);
        while (m_said.count(text) < target && !deadline.hasExpired()
               && m_program->state() == QProcess::Running) {
            QTest::qWait(20);
            collect();
        }
        collect();
        return m_said.count(text) >= target;
    }

    // Waits until the program's last status is one that `matches`; true
    // when it is.
    template <typename Matches>
    bool waitForStatusWhere(Matches matches, int timeoutMs = 60000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        collect();
        while ((m_statuses.isEmpty() || !matches(m_statuses.constLast())) && !deadline.hasExpired()
               && m_program->state() == QProcess::Running) {
            QTest::qWait(20);
            collect();
        }
        return !m_statuses.isEmpty() && matches(m_statuses.constLast());
    }

    bool waitForStatus(const QByteArray& status, int timeoutMs = 60000)
    {
        return waitForStatusWhere([&status](const QByteArray& last) { return last == status; }, timeoutMs);
    }

    QByteArray saidSoFar() const
    {
        QByteArrayList lines;
        for (const QByteArray& text : m_said)
            lines << text;
        return "the program said: " + lines.join(", ") + "; its statuses: " + m_statuses.join(" | ")
            + "; on stderr: " + m_program->readAllStandardError();
    }

    // Waits for the program to end; empty when it ended with status 0.
    QByteArray waitForZero(int timeoutMs = 30000)
    {
        // Read meanwhile, as a service manager does: a full socket would
        // hold the program up.
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_program->waitForFinished(20) && !deadline.hasExpired())
            collect();
        if (m_program->state() != QProcess::NotRunning)
            return "still running after " + QByteArray::number(timeoutMs) + " ms";
        collect();
        if (m_program->exitStatus() != QProcess::NormalExit || m_program->exitCode() != 0)
            return "ended with " + QByteArray(m_program->exitStatus() == QProcess::NormalExit ? "status " : "signal ")
                + QByteArray::number(m_program->exitCode()) + ", saying: " + m_program->readAllStandardError();
        return QByteArray();
    }

    // A PulseAudio server of the test's own in `dir` with a null sink of
    // each name, the first the default; the environment for pactl and the
    // program's PULSE_SERVER. Empty when it does not answer.
    QProcessEnvironment startSoundServer(QProcess& server, const QTemporaryDir& dir, const QStringList& sinks)
    {
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("native")));
        QStringList arguments{"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--log-level=error"};
        for (const QString& sink : sinks)
            arguments << QStringLiteral("-L")
                      << QStringLiteral("module-null-sink sink_name=%1 sink_properties=device.description=%1").arg(sink);
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
                         .arg(dir.filePath(QStringLiteral("native")));
        server.setProcessEnvironment(env);
        dieWithTest(server);
        server.setStandardErrorFile(dir.filePath(QStringLiteral("server.log")));
        server.start(QStringLiteral("pulseaudio"), arguments);
        if (!server.waitForStarted())
            return QProcessEnvironment();
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            bool ok = false;
            pactl(env, {QStringLiteral("info")}, &ok);
            if (ok)
                return pactl(env, {QStringLiteral("set-default-sink"), sinks.first()}, &ok), ok ? env
                                                                                                 : QProcessEnvironment();
            QTest::qWait(100);
        }
        return QProcessEnvironment();
    }

    static QString pactl(const QProcessEnvironment& env, const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        dieWithTest(process);
        process.start(QStringLiteral("pactl"), arguments);
        const bool done = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static bool removeSink(const QProcessEnvironment& env, const QString& name)
    {
        for (const QString& line : pactl(env, {"list", "short", "modules"}).split('\n'))
            if (line.contains(QStringLiteral("sink_name=") + name + QLatin1Char(' '))) {
                bool ok = false;
                pactl(env, {QStringLiteral("unload-module"), line.section('\t', 0, 0)}, &ok);
                return ok;
            }
        return false;
    }

    static bool addSink(const QProcessEnvironment& env, const QString& name)
    {
        bool ok = false;
        pactl(env,
              {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
               QStringLiteral("sink_properties=device.description=") + name},
              &ok);
        return ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        QVERIFY(m_x.isOpen());
        const QDir work(m_work.path());
        VERIFY_NO_FAULT(makeShowData(work));
        m_socket = std::make_unique<NotifySocket>(work.filePath(QStringLiteral("notify")));
        QVERIFY2(m_socket->isOpen(), std::strerror(errno));

        // A window manager, which minimizing needs.
        VERIFY_NO_FAULT(startWindowManager(m_windowManager));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.hasWindowManager(), 30000);
    }

    void cleanup()
    {
        if (m_program)
            stopProcess(*m_program);
        m_program.reset();
        m_socket->read();
    }

    void cleanupTestCase()
    {
        stopProcess(m_windowManager);
    }

    // READY=1 once the window shows its first frame; WATCHDOG=1 keeps coming
    // while it is seen, while it is minimized and while the show is paused
    // (no frames are drawn then), and again once it is back; none while the
    // program is stopped; the last word is STOPPING=1.
    void keepsTheWatchdogFed()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(kWatchdogUsec));
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")}, env, true);
        QVERIFY2(waitToSay("READY=1"), saidSoFar().constData());
        QCOMPARE(m_said.constFirst(), QByteArray("READY=1"));
        // The window was on screen before the program said it was ready.
        m_window = m_x.find(m_pid, "KALMORIX");
        QVERIFY2(m_window, "ready, but no window on screen");
        QVERIFY2(waitToSay("WATCHDOG=1", 3), saidSoFar().constData());

        m_x.iconify(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.isViewable(m_window), 30000);
        // A frame or two may still be on their way as it goes; more than
        // that comes from the event loop.
        QVERIFY2(waitToSay("WATCHDOG=1", 6), ("while minimized, " + saidSoFar()).constData());
        m_x.restore(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(m_x.isViewable(m_window), 30000);
        QVERIFY2(waitToSay("WATCHDOG=1", 3), ("once restored, " + saidSoFar()).constData());
        // Paused, the stage draws nothing either.
        m_x.key(m_window, "space", false);
        QVERIFY2(waitToSay("WATCHDOG=1", 6), ("while paused, " + saidSoFar()).constData());
        m_x.key(m_window, "space", false);

        // Stopped: nothing for longer than the timeout, as a hang would be.
        const qint64 pid = m_pid;
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(pid), 'T', 30000);
        collect();
        const qsizetype before = m_said.size();
        QTest::qWait(2500);
        collect();
        QCOMPARE(m_said.size(), before);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY2(waitToSay("WATCHDOG=1", 3), ("after SIGCONT, " + saidSoFar()).constData());

        m_x.key(m_window, "Escape", false);
        const QByteArray fault = waitForZero();
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(m_said.constLast(), QByteArray("STOPPING=1"));
        QCOMPARE(m_said.count("READY=1"), 1);
        QCOMPARE(m_said.count("STOPPING=1"), 1);
        QVERIFY2(m_wrongSender == 0, qPrintable(QStringLiteral("a message from pid %1").arg(m_wrongSender)));
    }

    // Every way out ends with STOPPING=1, after READY=1 and nothing after it.
    void saysStoppingOnEveryWayOut_data()
    {
        QTest::addColumn<QString>("way");
        for (const char* way : {"Escape", "window closed", "SIGTERM", "SIGINT", "SIGHUP", "end of the music"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }

    void saysStoppingOnEveryWayOut()
    {
        QFETCH(QString, way);
        const bool toTheEnd = way == QLatin1String("end of the music");
        QProcessEnvironment env;
        env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(kWatchdogUsec));
        startProgram(toTheEnd ? QStringList{QStringLiteral("--windowed")}
                              : QStringList{QStringLiteral("--windowed"), QStringLiteral("--loop")},
                     env, true);
        QVERIFY2(waitToSay("READY=1"), saidSoFar().constData());
        m_window = m_x.find(m_pid, "KALMORIX");
        QVERIFY(m_window);
        const pid_t pid = pid_t(m_pid);
        if (way == QLatin1String("Escape"))
            m_x.key(m_window, "Escape", false);
        else if (way == QLatin1String("window closed"))
            m_x.close(m_window);
        else if (way == QLatin1String("SIGTERM"))
            ::kill(pid, SIGTERM);
        else if (way == QLatin1String("SIGINT"))
            ::kill(pid, SIGINT);
        else if (way == QLatin1String("SIGHUP"))
            ::kill(pid, SIGHUP);
        const QByteArray fault = waitForZero();
        QVERIFY2(fault.isEmpty(), fault.constData());
        QVERIFY2(m_said.constFirst() == "READY=1" && m_said.constLast() == "STOPPING=1", saidSoFar().constData());
        QCOMPARE(m_said.count("STOPPING=1"), 1);
        for (const QByteArray& text : m_said)
            QVERIFY2(text == "READY=1" || text == "WATCHDOG=1" || text == "STOPPING=1", text.constData());
    }

    // A watchdog that is not the program's to feed: ready and stopping, and
    // not one keep-alive (the first frame would have sent one).
    void noKeepAliveForAnotherProcessWatchdog_data()
    {
        QTest::addColumn<QString>("watchdogPid");
        QTest::addColumn<QString>("watchdogUsec");
        QTest::newRow("WATCHDOG_PID of another process")
            << QString::number(::getpid()) << QString::fromLatin1(kWatchdogUsec);
        QTest::newRow("no WATCHDOG_USEC") << QString() << QString();
    }

    void noKeepAliveForAnotherProcessWatchdog()
    {
        QFETCH(QString, watchdogPid);
        QFETCH(QString, watchdogUsec);
        QProcessEnvironment env;
        if (!watchdogPid.isEmpty())
            env.insert(QStringLiteral("WATCHDOG_PID"), watchdogPid);
        if (!watchdogUsec.isEmpty())
            env.insert(QStringLiteral("WATCHDOG_USEC"), watchdogUsec);
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")}, env, false);
        QVERIFY2(waitToSay("READY=1"), saidSoFar().constData());
        m_window = m_x.find(m_pid, "KALMORIX");
        QVERIFY(m_window);
        // Minimized too: the event loop's keep-alives ask the same question.
        m_x.iconify(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.isViewable(m_window), 30000);
        ::kill(pid_t(m_pid), SIGTERM);
        const QByteArray fault = waitForZero();
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(m_said, (QList<QByteArray>{"READY=1", "STOPPING=1"}));
    }

    // What the show does, in its status: with READY=1 the first, then as it
    // changes: the position as it moves, a pause, a resume. Each status is
    // said once, when it changes.
    void saysWhatItIsDoing()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")}, QProcessEnvironment(), false);
        QVERIFY2(waitToSay("READY=1"), saidSoFar().constData());
        const QRegularExpression playing(QStringLiteral("^playing 0:0[0-4] of 0:04 on [^,]+, sound on the default output$"));
        QVERIFY2(m_readyMessage.startsWith("READY=1\nSTATUS=playing ") && m_readyMessage.count('\n') == 1,
                 m_readyMessage.constData());
        QVERIFY2(playing.match(QString::fromUtf8(m_statuses.constFirst())).hasMatch(), saidSoFar().constData());
        QVERIFY2(waitForStatusWhere([](const QByteArray& last) { return last.startsWith("playing 0:02 of 0:04 on "); }),
                 saidSoFar().constData());
        m_window = m_x.find(m_pid, "KALMORIX");
        QVERIFY(m_window);
        m_x.key(m_window, "space", false);
        QVERIFY2(waitForStatus("paused"), saidSoFar().constData());
        m_x.key(m_window, "space", false);
        QVERIFY2(waitForStatusWhere([&](const QByteArray& last) { return playing.match(QString::fromUtf8(last)).hasMatch(); }),
                 saidSoFar().constData());
        m_x.key(m_window, "Escape", false);
        const QByteArray fault = waitForZero();
        QVERIFY2(fault.isEmpty(), fault.constData());
        for (qsizetype i = 1; i < m_statuses.size(); ++i)
            QVERIFY2(m_statuses[i] != m_statuses[i - 1], saidSoFar().constData());
    }

    // The sound's device in the status: told where it plays, that it is gone
    // (the music plays on silently), and that it plays there again once it
    // is back; on a PulseAudio server of the test's own.
    void saysWhereTheSoundGoes_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QStringList>("sinks");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QByteArray>("gone");
        QTest::addColumn<QString>("on");
        QTest::newRow("pulse, hdmi") << QString() << QStringList{"speakers", "hdmi"} << "hdmi"
                                     << QByteArray("sound output hdmi gone: playing silently") << "hdmi";
        QTest::newRow("sdl's pulseaudio, hdmi") << "pulseaudio" << QStringList{"speakers", "hdmi"} << "hdmi"
                                                << QByteArray("sound output hdmi gone: playing silently") << "hdmi";
        // SDL's default device, its only sink removed: opened again once
        // there is a default again.
        QTest::newRow("sdl's pulseaudio, the default")
            << "pulseaudio" << QStringList{"speakers"} << QString()
            << QByteArray("default sound output gone: playing silently") << "the default output";
    }

    void saysWhereTheSoundGoes()
    {
        QFETCH(QString, driver);
        QFETCH(QStringList, sinks);
        QFETCH(QString, device);
        QFETCH(QByteArray, gone);
        QFETCH(QString, on);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess server;
        const QProcessEnvironment sound = startSoundServer(server, dir, sinks);
        const auto stopServer = qScopeGuard([&server] { stopProcess(server); });
        QVERIFY2(!sound.isEmpty(), "pulseaudio did not start");
        QProcessEnvironment env;
        env.insert(QStringLiteral("PULSE_SERVER"), sound.value(QStringLiteral("PULSE_SERVER")));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), driver);
        env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(kWatchdogUsec));
        QStringList arguments{QStringLiteral("--windowed"), QStringLiteral("--loop")};
        if (!device.isEmpty())
            arguments << QStringLiteral("--audio-device") << device;
        startProgram(arguments, env, true);
        QVERIFY2(waitToSay("READY=1"), saidSoFar().constData());
        const QRegularExpression playing(QStringLiteral("^playing 0:0[0-4] of 0:04 on [^,]+, sound on %1$").arg(on));
        const auto isPlaying = [&](const QByteArray& last) { return playing.match(QString::fromUtf8(last)).hasMatch(); };
        QVERIFY2(isPlaying(m_statuses.constFirst()), saidSoFar().constData());

        const QString sink = device.isEmpty() ? sinks.first() : device;
        QVERIFY(removeSink(sound, sink));
        QVERIFY2(waitForStatus(gone), saidSoFar().constData());
        // The clock runs on meanwhile: the watchdog is fed.
        QVERIFY2(waitToSay("WATCHDOG=1", 3), ("with the sound gone, " + saidSoFar()).constData());
        QVERIFY(addSink(sound, sink));
        QVERIFY2(waitForStatusWhere(isPlaying), saidSoFar().constData());
        // Heard there again: the program's stream is on the server.
        QTRY_VERIFY_WITH_TIMEOUT(!pactl(sound, {"list", "short", "sink-inputs"}).trimmed().isEmpty(), 30000);

        ::kill(pid_t(m_pid), SIGTERM);
        const QByteArray fault = waitForZero();
        QVERIFY2(fault.isEmpty(), fault.constData());
    }

    // Frames presented while the show's clock stands are no sign of life: the
    // sound server stopped (SIGSTOP) holds the clock where the sound written
    // to it ends, and the picture with it, and the keep-alives stop; paused,
    // the show is held on purpose and they come again; once the server goes
    // on, so do they.
    void noKeepAliveWhileTheClockStands()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess server;
        const QProcessEnvironment sound = startSoundServer(server, dir, {QStringLiteral("speakers")});
        const auto stopServer = qScopeGuard([&server] { stopProcess(server); });
        QVERIFY2(!sound.isEmpty(), "pulseaudio did not start");
        QProcessEnvironment env;
        env.insert(QStringLiteral("PULSE_SERVER"), sound.value(QStringLiteral("PULSE_SERVER")));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QString());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(kWatchdogUsec));
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")}, env, true);
        QVERIFY2(waitToSay("READY=1"), saidSoFar().constData());
        m_window = m_x.find(m_pid, "KALMORIX");
        QVERIFY(m_window);
        QVERIFY2(waitToSay("WATCHDOG=1", 3), saidSoFar().constData());

        const qint64 serverPid = server.processId();
        QCOMPARE(::kill(pid_t(serverPid), SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processState(serverPid), 'T', 30000);
        // The clock runs out what the server took, then stands; from then
        // on nothing for longer than the timeout, as a hang would be. The
        // program itself is not stopped.
        const auto fallsSilent = [this] {
            const QDeadlineTimer deadline(30000);
            collect();
            qsizetype count = m_said.count("WATCHDOG=1");
            QElapsedTimer quiet;
            quiet.start();
            while (quiet.elapsed() < 1000 && !deadline.hasExpired()) {
                QTest::qWait(20);
                collect();
                if (m_said.count("WATCHDOG=1") != count) {
                    count = m_said.count("WATCHDOG=1");
                    quiet.start();
                }
            }
            if (deadline.hasExpired())
                return false;
            QTest::qWait(2500);
            collect();
            return m_said.count("WATCHDOG=1") == count;
        };
        QVERIFY2(fallsSilent(), ("with the clock standing, " + saidSoFar()).constData());
        QVERIFY(processState(m_pid) != 'T');
        m_x.key(m_window, "space", false);
        QVERIFY2(waitForStatus("paused"), saidSoFar().constData());
        QVERIFY2(waitToSay("WATCHDOG=1", 3), ("paused, " + saidSoFar()).constData());
        m_x.key(m_window, "space", false);
        QVERIFY2(fallsSilent(), ("playing again with the clock standing, " + saidSoFar()).constData());

        QCOMPARE(::kill(pid_t(serverPid), SIGCONT), 0);
        QVERIFY2(waitToSay("WATCHDOG=1", 3), ("with the server back, " + saidSoFar()).constData());
        m_x.key(m_window, "Escape", false);
        const QByteArray fault = waitForZero();
        QVERIFY2(fault.isEmpty(), fault.constData());
    }

    // A socket nobody listens on: the show plays as without one, and says so
    // once.
    void aSocketNobodyReadsIsSaidOnce()
    {
        const QString nobody = m_work.filePath(QStringLiteral("nobody"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("NOTIFY_SOCKET"), nobody);
        env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(kWatchdogUsec));
        startProgram({QStringLiteral("--windowed")}, env, true);
        const QByteArray fault = waitForZero(60000);
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(m_program->readAllStandardError(),
                 QStringLiteral("ServiceNotifier::notify(): cannot tell the service manager at %1: "
                                "No such file or directory.\n")
                     .arg(nobody)
                     .toUtf8());
        QVERIFY(m_said.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // It runs a window manager and minimizes windows: on a server of its own.
    if (!onPrivateDisplay(argc, argv, "1280x1024x24"))
        return 1;
    QCoreApplication app(argc, argv);
    ServiceProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ServiceProgramTest.moc"
