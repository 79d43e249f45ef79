// A sound output that goes away mid-play and comes back, on a PulseAudio
// server of the test's own: two null sinks, "speakers" (the default) and
// "hdmi", and module-rescue-streams, which moves a stream whose sink goes to
// the default one, as every desktop's sound server does. The sound plays in a
// helper process (the output is chosen once per process) whose clock the
// test reads and whose standard error it keeps; what each sink plays is
// recorded from its monitor. Nothing here is timed: every wait follows what
// the program does, with deadlines far beyond what a loaded machine takes.
#include "support/ChildProcess.h"
#include "support/ToolEnvironment.h"

#include <QtTest>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kDeadlineMs = 60000;
// The fixture: twenty 0.5 s tones of 1000, 1200, ... 4800 Hz, 10 s in all.
constexpr int kLengthMs = 10000;
constexpr int kSteps = 20;

int stepAt(int ms)
{
    return std::clamp(ms / 500, 0, kSteps - 1);
}

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

// What a sink's monitor recorded: 44100 Hz stereo float, from when the
// recorder started.
class Recorder
{
public:
    Recorder(const QProcessEnvironment& env, const QString& sink)
    {
        m_process.setProcessEnvironment(env);
        dieWithTest(m_process);
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"),
                         QStringLiteral("--rate=44100"), QStringLiteral("--latency-msec=20")});
    }
    ~Recorder() { stop(m_process); }

    bool started() { return m_process.waitForStarted(); }

    // The left channel recorded so far.
    const std::vector<float>& samples()
    {
        m_bytes += m_process.readAllStandardOutput();
        const int frames = int(m_bytes.size() / (2 * sizeof(float)));
        const auto* data = reinterpret_cast<const float*>(m_bytes.constData());
        for (int i = int(m_left.size()); i < frames; ++i)
            m_left.push_back(data[2 * i]);
        return m_left;
    }

    float loudest()
    {
        float peak = 0.0f;
        for (const float sample : samples())
            peak = std::max(peak, std::abs(sample));
        return peak;
    }

    // The first sample of sound, -1 while there is none.
    int soundStart()
    {
        const std::vector<float>& left = samples();
        const auto loud = std::find_if(left.begin(), left.end(), [](float sample) { return std::abs(sample) > 0.05f; });
        return loud == left.end() ? -1 : int(loud - left.begin());
    }

    // Which of the fixture's tones sounds 50 ms after the sound began, -1
    // until enough of it was recorded.
    int firstStep()
    {
        const int start = soundStart();
        constexpr int kSkip = 2205;
        constexpr int kWindow = 2048;
        if (start < 0 || int(samples().size()) < start + kSkip + kWindow)
            return -1;
        const float* window = samples().data() + start + kSkip;
        int best = 0;
        double bestPower = -1.0;
        for (int step = 0; step < kSteps; ++step) {
            // Goertzel: the power at the step's frequency.
            const double w = 2.0 * M_PI * (1000.0 + 200.0 * step) / 44100.0;
            double s1 = 0.0;
            double s2 = 0.0;
            for (int i = 0; i < kWindow; ++i) {
                const double s0 = window[i] + 2.0 * std::cos(w) * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            const double power = s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
            if (power > bestPower) {
                bestPower = power;
                best = step;
            }
        }
        return best;
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
    std::vector<float> m_left;
};

} // namespace

class SoundOutputReturnTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_server;
    QProcess m_player;
    QByteArray m_playerErrors;
    int m_lastTime = 0;
    bool m_timeWentBack = false;

    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    bool startServer()
    {
        m_server.setProcessEnvironment(m_env);
        dieWithTest(m_server);
        // The server's own notes (module-rescue-streams is built into
        // PulseAudio 14 and later, which says so) are no part of the test.
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
        m_server.start(QStringLiteral("pulseaudio"),
                       {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--log-level=error",
                        "-L", "module-null-sink sink_name=speakers sink_properties=device.description=speakers",
                        "-L", "module-null-sink sink_name=hdmi sink_properties=device.description=hdmi",
                        "-L", "module-rescue-streams",
                        "-L", "module-native-protocol-unix socket=" + socket() + " auth-anonymous=1"});
        if (!m_server.waitForStarted())
            return false;
        const QDeadlineTimer deadline(kDeadlineMs);
        while (!deadline.hasExpired()) {
            bool ok = false;
            pactl({QStringLiteral("info")}, &ok);
            if (ok)
                return pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")}, &ok), ok;
            QTest::qWait(100);
        }
        return false;
    }

    QString pactl(const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        dieWithTest(process);
        process.start(QStringLiteral("pactl"), arguments);
        const bool done = process.waitForFinished(kDeadlineMs) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    bool removeSink(const QString& name)
    {
        for (const QString& line : pactl({"list", "short", "modules"}).split('\n'))
            if (line.contains(QStringLiteral("sink_name=") + name + QLatin1Char(' '))) {
                bool ok = false;
                pactl({QStringLiteral("unload-module"), line.section('\t', 0, 0)}, &ok);
                return ok;
            }
        return false;
    }

    bool addSink(const QString& name)
    {
        bool ok = false;
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
               QStringLiteral("sink_properties=device.description=") + name},
              &ok);
        return ok;
    }

    // Starts the helper on `output` (the default when empty), with SDL's
    // pulseaudio driver when `sdl`; empty when it plays, else why not.
    QByteArray startPlayer(const QString& output, bool sdl)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        if (sdl)
            env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("pulseaudio"));
        else
            env.remove(QStringLiteral("SDL_AUDIODRIVER"));
        m_player.setProcessEnvironment(env);
        dieWithTest(m_player);
        QStringList arguments{QStringLiteral(SOUND_FIXTURES "/steps-10s-44100-stereo.mp3")};
        if (!output.isEmpty())
            arguments << output;
        m_player.start(QStringLiteral(SOUND_PLAY_HELPER), arguments);
        if (!m_player.waitForStarted())
            return "the helper did not start";
        const QByteArray expected = sdl ? "playing sdl\n" : "playing pulse\n";
        const QByteArray said = readLine();
        return said == expected ? QByteArray() : "the helper said '" + said + "'";
    }

    QByteArray readLine()
    {
        const QDeadlineTimer deadline(kDeadlineMs);
        while (!m_player.canReadLine() && m_player.state() == QProcess::Running && !deadline.hasExpired())
            m_player.waitForReadyRead(100);
        m_playerErrors += m_player.readAllStandardError();
        return m_player.readLine();
    }

    // The helper's clock; notes a reading that went back.
    int time()
    {
        m_player.write("time\n");
        const int now = readLine().trimmed().toInt();
        m_timeWentBack = m_timeWentBack || now < m_lastTime;
        m_lastTime = now;
        return now;
    }

    bool seek(int ms)
    {
        m_player.write("seek " + QByteArray::number(ms) + "\n");
        const bool done = readLine() == "1\n";
        m_lastTime = 0;
        return done;
    }

    bool waitForTime(int ms)
    {
        const QDeadlineTimer deadline(kDeadlineMs);
        while (time() < ms) {
            if (deadline.hasExpired() || m_player.state() != QProcess::Running)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    template <typename Done>
    bool waitFor(Done done)
    {
        const QDeadlineTimer deadline(kDeadlineMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    // The lines the helper wrote to standard error so far.
    QByteArray playerErrors()
    {
        m_playerErrors += m_player.readAllStandardError();
        return m_playerErrors;
    }

    // The two ways the output goes and comes back: the sink hdmi removed and
    // added again, or the whole server stopped and started again.
    static void addReturnRows()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("hdmi removed and added") << false;
        QTest::newRow("the server restarted") << true;
    }
    // True once the player said its output went.
    bool takeAway(bool server)
    {
        if (server) {
            stop(m_server);
            return waitFor([&] { return playerErrors().contains("the server went away"); });
        }
        return removeSink(QStringLiteral("hdmi")) && waitFor([&] { return playerErrors().contains("went away"); });
    }
    bool bringBack(bool server) { return server ? startServer() : addSink(QStringLiteral("hdmi")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_env = toolEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
    }

    // A fresh server and player for each case.
    void init()
    {
        m_playerErrors.clear();
        m_lastTime = 0;
        m_timeWentBack = false;
        QVERIFY2(startServer(), "pulseaudio did not start");
    }

    void cleanup()
    {
        stop(m_player);
        stop(m_server);
    }

    // Told to play on hdmi: while hdmi is away nothing plays on speakers and
    // the clock runs on; when hdmi is back the sound is there again, at the
    // clock's position. Each loss is said once, and again after the return.
    void namedOutputIsKept_data()
    {
        QTest::addColumn<bool>("sdl");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("pulse") << false << QByteArray("PulseOutput::streamState(): the sink 'hdmi' went away: Entity killed.\n");
        QTest::newRow("sdl, pulseaudio driver") << true << QByteArray("SdlOutput::watch(): the device 'hdmi' went away.\n");
    }

    void namedOutputIsKept()
    {
        QFETCH(bool, sdl);
        QFETCH(QByteArray, said);
        const QByteArray problem = startPlayer(QStringLiteral("hdmi"), sdl);
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(waitForTime(300));
        Recorder speakers(m_env, QStringLiteral("speakers"));
        QVERIFY(speakers.started());

        QVERIFY(removeSink(QStringLiteral("hdmi")));
        QVERIFY2(waitFor([&] { return playerErrors().contains(said); }), playerErrors().constData());
        const int atLoss = time();
        // The clock runs on while the sound has nowhere to go.
        QVERIFY2(waitForTime(atLoss + 1000), qPrintable(QString::number(m_lastTime)));

        const int beforeReturn = time();
        QVERIFY(addSink(QStringLiteral("hdmi")));
        Recorder hdmi(m_env, QStringLiteral("hdmi"));
        QVERIFY(hdmi.started());
        QVERIFY2(waitFor([&] { return hdmi.firstStep() >= 0; }), "no sound on hdmi after it came back");
        const int afterReturn = time();
        QVERIFY2(afterReturn < kLengthMs - 500, qPrintable(QString::number(afterReturn)));
        // Where the clock was while hdmi came back, not where the sound stopped.
        const int step = hdmi.firstStep();
        QVERIFY2(step >= stepAt(beforeReturn - 200) && step <= stepAt(afterReturn + 100) && step > stepAt(atLoss),
                 qPrintable(QStringLiteral("tone %1 back on hdmi; lost at %2 ms, back between %3 and %4 ms")
                                .arg(step)
                                .arg(atLoss)
                                .arg(beforeReturn)
                                .arg(afterReturn)));
        QVERIFY2(speakers.loudest() < 1e-3f, qPrintable(QString::number(speakers.loudest())));

        // Lost again after it played again: said again.
        QVERIFY(removeSink(QStringLiteral("hdmi")));
        QVERIFY2(waitFor([&] { return playerErrors().count(said) == 2; }), playerErrors().constData());
        QCOMPARE(playerErrors(), said + said);
        QVERIFY(!m_timeWentBack);
    }

    // SDL's default device (the road without a sound server) whose only
    // sink goes: the clock runs on meanwhile, and once there is a default
    // again the device is opened again and plays from the clock's position.
    // The loss is said once.
    void defaultSdlDeviceIsReopened()
    {
        // speakers alone: with it gone there is no sink to move the stream to.
        QVERIFY(removeSink(QStringLiteral("hdmi")));
        const QByteArray problem = startPlayer(QString(), true);
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(waitForTime(300));

        const QByteArray said("SdlOutput::watch(): the default device went away.\n");
        QVERIFY(removeSink(QStringLiteral("speakers")));
        QVERIFY2(waitFor([&] { return playerErrors().contains(said); }), playerErrors().constData());
        const int atLoss = time();
        QVERIFY2(waitForTime(atLoss + 1000), qPrintable(QString::number(m_lastTime)));

        const int beforeReturn = time();
        QVERIFY(addSink(QStringLiteral("speakers")));
        Recorder speakers(m_env, QStringLiteral("speakers"));
        QVERIFY(speakers.started());
        QVERIFY2(waitFor([&] { return speakers.firstStep() >= 0; }), "no sound on speakers after it came back");
        const int afterReturn = time();
        QVERIFY2(afterReturn < kLengthMs - 500, qPrintable(QString::number(afterReturn)));
        const int step = speakers.firstStep();
        QVERIFY2(step >= stepAt(beforeReturn - 200) && step <= stepAt(afterReturn + 100) && step > stepAt(atLoss),
                 qPrintable(QStringLiteral("tone %1 back on speakers; lost at %2 ms, back between %3 and %4 ms")
                                .arg(step)
                                .arg(atLoss)
                                .arg(beforeReturn)
                                .arg(afterReturn)));
        QCOMPARE(playerErrors(), said);
        QVERIFY(!m_timeWentBack);
    }

    // Told nothing: the sound follows the server's default. When speakers go
    // the server moves the stream to hdmi; the sound goes on there from
    // where it was, the clock with it, to the end. Nothing is said.
    void defaultOutputIsFollowed()
    {
        const QByteArray problem = startPlayer(QString(), false);
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(waitForTime(300));
        Recorder hdmi(m_env, QStringLiteral("hdmi"));
        QVERIFY(hdmi.started());

        const int beforeMove = time();
        QVERIFY(removeSink(QStringLiteral("speakers")));
        QVERIFY2(waitFor([&] { return hdmi.firstStep() >= 0; }), "no sound on hdmi after the move");
        const int afterMove = time();
        const int step = hdmi.firstStep();
        QVERIFY2(step >= stepAt(beforeMove - 200) && step <= stepAt(afterMove + 100),
                 qPrintable(QStringLiteral("tone %1 on hdmi, moved between %2 and %3 ms")
                                .arg(step)
                                .arg(beforeMove)
                                .arg(afterMove)));

        // The clock goes on from the move to the end, which comes once.
        QVERIFY(waitForTime(kLengthMs));
        QVERIFY(waitFor([&] {
            m_player.write("ends\n");
            return readLine() == "1\n";
        }));
        QCOMPARE(time(), kLengthMs);
        QVERIFY(!m_timeWentBack);
        QCOMPARE(playerErrors(), QByteArray());
    }

    // The clock (and so the picture) runs on by the wall clock while the
    // output is away and through its return: a fresh sink or server says
    // for a while that it holds a second or two, which is no reason to hold
    // the clock there or to fall behind by it. The clock against the wall
    // clock is the same after the return as before the loss, within a frame
    // or two, and it never stands meanwhile.
    void clockRunsOnThroughTheReturn_data() { addReturnRows(); }

    void clockRunsOnThroughTheReturn()
    {
        QFETCH(bool, server);
        const QByteArray problem = startPlayer(server ? QString() : QStringLiteral("hdmi"), false);
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(waitForTime(300));
        QElapsedTimer wall;
        wall.start();
        // The clock's lead over the wall clock in ms, as the median of a
        // few readings (each one reading's round trip counts against it);
        // also the longest the clock stood still while the wall clock ran.
        qint64 longestStand = 0;
        qint64 standSince = -1;
        int lastClock = -1;
        const auto read = [&] {
            const int clock = time();
            const qint64 now = wall.elapsed();
            if (clock != lastClock)
                standSince = now;
            longestStand = std::max(longestStand, now - standSince);
            lastClock = clock;
            return clock - now;
        };
        const auto lead = [&] {
            std::vector<qint64> leads;
            for (int i = 0; i < 15; ++i) {
                leads.push_back(read());
                QTest::qWait(20);
            }
            std::sort(leads.begin(), leads.end());
            return leads[leads.size() / 2];
        };
        const qint64 before = lead();
        QVERIFY2(takeAway(server), playerErrors().constData());
        const QDeadlineTimer away(1000);
        while (!away.hasExpired()) {
            read();
            QTest::qWait(20);
        }
        QVERIFY(bringBack(server));
        QVERIFY(waitFor([&] {
            read();
            return !pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty();
        }));
        // Past the second or two the fresh sink says it holds.
        const QDeadlineTimer settle(2500);
        while (!settle.hasExpired()) {
            read();
            QTest::qWait(20);
        }
        const qint64 after = lead();
        QVERIFY2(m_lastTime < kLengthMs, qPrintable(QString::number(m_lastTime)));
        QVERIFY2(std::abs(after - before) <= 60,
                 qPrintable(QStringLiteral("the clock led the wall clock by %1 ms before, %2 ms after")
                                .arg(before)
                                .arg(after)));
        QVERIFY2(longestStand <= 250, qPrintable(QStringLiteral("the clock stood %1 ms").arg(longestStand)));
        QVERIFY(!m_timeWentBack);
    }

    // Music on a clock is placed on it again after the output comes back
    // (another stream, another latency), not just run on by the wall clock.
    void musicOnAClockIsPlacedAgain_data() { addReturnRows(); }

    void musicOnAClockIsPlacedAgain()
    {
        QFETCH(bool, server);
        const QByteArray problem = startPlayer(server ? QString() : QStringLiteral("hdmi"), false);
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(waitForTime(300));
        m_player.write("follow 2000\n");
        QCOMPARE(readLine(), QByteArray("1\n"));
        // The placements so far and the clock's lead on the music heard.
        const auto clock = [this] {
            m_player.write("clock\n");
            const QList<QByteArray> words = readLine().trimmed().split(' ');
            return words.size() == 2 ? std::make_pair(words[0].toInt(), words[1].toDouble())
                                     : std::make_pair(-1, 0.0);
        };
        QTest::qWait(1500);
        const auto before = clock();
        QVERIFY2(before.first >= 1 && std::fabs(before.second) < 30.0,
                 qPrintable(QStringLiteral("%1 placements, %2 ms").arg(before.first).arg(before.second)));
        QVERIFY2(takeAway(server), playerErrors().constData());
        QTest::qWait(700);
        QVERIFY(bringBack(server));
        QVERIFY(waitFor([&] { return !pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty(); }));
        // Past the second or two the fresh sink says it holds.
        QTest::qWait(2500);
        const auto after = clock();
        QVERIFY2(after.first > before.first && std::fabs(after.second) < 30.0,
                 qPrintable(QStringLiteral("%1 placements, %2 ms").arg(after.first).arg(after.second)));
    }

    // The server lost, back, and lost again: each loss is said.
    void eachServerLossIsSaid()
    {
        const QByteArray problem = startPlayer(QString(), false);
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(waitForTime(300));
        const QByteArray said("PulseOutput::contextState(): the server went away: Connection terminated.\n");
        for (int loss = 1; loss <= 2; ++loss) {
            // Far from the end, however long the server takes to come back.
            QVERIFY(seek(300));
            stop(m_server);
            QVERIFY2(waitFor([&] { return playerErrors().count(said) == loss; }), playerErrors().constData());
            QVERIFY2(startServer(), "pulseaudio did not start again");
            // Playing again: the new stream is on the server, and the clock
            // moves by its reports (it holds where the sound comes back until
            // the server says it is heard).
            QVERIFY(waitFor([&] { return !pactl({"list", "short", "sink-inputs"}).trimmed().isEmpty(); }));
            QVERIFY(waitForTime(time() + 200));
        }
        QCOMPARE(playerErrors(), said + said);
        QVERIFY(!m_timeWentBack);
    }
};

QTEST_GUILESS_MAIN(SoundOutputReturnTest)
#include "SoundOutputReturnTest.moc"
