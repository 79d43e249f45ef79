// Two copies of the built program with --loop --sync 0, each on a remap sink
// of one null sink of the test PulseAudio server, recorded together from
// that sink's monitor: the second, started seconds after the first, is heard
// in step with it, and again after it is killed and started anew. The bound
// is generous (the figures are scripts/bench sync's); what must hold is that
// both channels carry the music and enough windows were compared.
#include "support/ChildProcess.h"
#include "support/SyncMeasure.h"
#include "support/ToolEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>
#include <unistd.h>

using namespace SyncMeasure;

namespace {

// Median over the windows compared, in ms: far beyond what copies placed
// by the clock miss by, far below a copy that plays from its own start.
constexpr double kInStepMs = 5.0;
// Windows of 1 s every 0.5 s over 5 s of both playing; a window at the loop's
// quiet end may go unmeasured.
constexpr double kCompareS = 5.0;
constexpr int kLeastWindows = 6;
// Mean squares: the show's music is louder than -40 dBFS but for a moment
// at the loop's ends; a killed copy's channel is digital silence.
constexpr double kSound = 1e-4;
constexpr double kSilent = 1e-10;

QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

} // namespace

class SyncProgramTest : public QObject
{
    Q_OBJECT

    QString pactl(const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_toolEnv);
        dieWithTest(process);
        process.start(QStringLiteral("pactl"), arguments);
        const bool done = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QByteArray loadModule(const QStringList& arguments)
    {
        bool ok = false;
        const QString index = pactl(QStringList{QStringLiteral("load-module")} + arguments, &ok);
        if (!ok)
            return "pactl load-module " + arguments.join(QLatin1Char(' ')).toLocal8Bit() + " failed";
        m_modules << index;
        return {};
    }

    void startCopy(QProcess& copy, int index)
    {
        copy.setProcessEnvironment(m_programEnv);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.setStandardOutputFile(QProcess::nullDevice());
        dieWithTest(copy);
        copy.start(QStringLiteral(KALMORIX_PROGRAM),
                   {"--windowed", "--size", "160x120", "--loop", "--sync", "0", "--audio-device", m_sinks[index],
                    "--data", sourceDir() + QStringLiteral("/data")});
    }

    // Mean square of a copy's left channel over the last `seconds` recorded.
    double recentPower(int index, double seconds = 0.5) const
    {
        const std::vector<float> left = channel(m_recording->samples(), 4, 2 * index);
        const int64_t count = int64_t(seconds * kRate);
        return power(left, int64_t(left.size()) - count, count);
    }

    // Waits until kCompareS more seconds are recorded, then compares copy 1
    // with copy 0 over them; says what failed, empty when in step.
    QByteArray inStepFromNow(const char* when)
    {
        const int64_t from = m_recording->frames();
        const int64_t until = from + int64_t(kCompareS * kRate) + kRate;
        const QDeadlineTimer deadline(60000);
        while (m_recording->frames() < until && !m_recording->failed() && !deadline.hasExpired())
            QTest::qWait(50);
        if (m_recording->frames() < until && !m_recording->failed())
            return QByteArray(when) + ": the recording fell behind";
        if (m_recording->failed())
            return "the recording stopped: " + QByteArray::fromStdString(m_recording->error());
        const std::vector<float> samples = m_recording->samples();
        const std::vector<float> first = channel(samples, 4, 0), second = channel(samples, 4, 2);
        if (power(first, from, until - from) < kSound || power(second, from, until - from) < kSound)
            return QByteArray(when) + ": a copy was not heard: mean squares "
                + QByteArray::number(power(first, from, until - from)) + " and "
                + QByteArray::number(power(second, from, until - from));
        const std::vector<Window> windows
            = offsets(second, first, double(from) / kRate, double(until) / kRate, 0.5, 1.0, 100.0);
        std::vector<double> measured;
        QByteArray all;
        for (const Window& window : windows) {
            all += ' ' + (window.offset.measured ? QByteArray::number(window.offset.ms, 'f', 3) : "-");
            if (window.offset.measured)
                measured.push_back(std::fabs(window.offset.ms));
        }
        if (int(measured.size()) < kLeastWindows)
            return QByteArray(when) + ": only " + QByteArray::number(int(measured.size())) + " windows compared, ms:"
                + all;
        if (median(measured) > kInStepMs)
            return QByteArray(when) + ": copy 1 minus copy 0 over 1 s windows, ms:" + all;
        qInfo("%s: copy 1 minus copy 0, ms:%s", when, all.constData());
        return {};
    }

private slots:
    void initTestCase()
    {
        const QByteArray server = qgetenv("KALMORIX_PULSE_SERVER");
        QVERIFY2(!server.isEmpty(), "KALMORIX_PULSE_SERVER is not set: this test needs the test server "
                                    "(scripts/test starts it; by hand: source scripts/pulse-server; "
                                    "pulse_server_start)");
        m_server = server.toStdString();
        m_toolEnv = toolEnvironment();
        m_toolEnv.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(server));
        // SDL's dummy driver, which the suite sets, would take the copies'
        // sound away from the server.
        m_programEnv = QProcessEnvironment::systemEnvironment();
        m_programEnv.remove(QStringLiteral("SDL_AUDIODRIVER"));
        m_programEnv.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(server));

        // Names of this process's own: the server is the suite's.
        const QString prefix = QStringLiteral("sync_test_%1_").arg(getpid());
        const QString wall = prefix + QStringLiteral("wall");
        QByteArray fault = loadModule({"module-null-sink", "sink_name=" + wall, "channels=4",
                                       "channel_map=aux0,aux1,aux2,aux3", "rate=44100", "format=float32le"});
        QVERIFY2(fault.isEmpty(), fault.constData());
        for (int i = 0; i < 2; ++i) {
            m_sinks << prefix + QStringLiteral("copy%1").arg(i);
            fault = loadModule({"module-remap-sink", "sink_name=" + m_sinks.last(), "master=" + wall,
                                QStringLiteral("master_channel_map=aux%1,aux%2").arg(2 * i).arg(2 * i + 1),
                                "channel_map=front-left,front-right", "channels=2", "remix=no"});
            QVERIFY2(fault.isEmpty(), fault.constData());
        }
        // An idle null sink plays out up to two seconds it rendered ahead
        // before a new stream is heard; a silent client keeps it busy.
        m_keeper.setProcessEnvironment(m_toolEnv);
        m_keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
        dieWithTest(m_keeper);
        m_keeper.start(QStringLiteral("pacat"),
                       {"--playback", "--raw", "--device=" + wall, "--format=float32le", "--rate=44100",
                        "--channels=4", "--channel-map=aux0,aux1,aux2,aux3", "--latency-msec=30"});
        QVERIFY(m_keeper.waitForStarted());
        m_recording = std::make_unique<MonitorRecording>();
        QVERIFY2(m_recording->start(m_server, (wall + QStringLiteral(".monitor")).toStdString(), 4),
                 m_recording->error().c_str());
    }

    void cleanupTestCase()
    {
        stopProcess(m_copies[0]);
        stopProcess(m_copies[1]);
        if (m_recording)
            m_recording->stop();
        stopProcess(m_keeper);
        for (auto it = m_modules.crbegin(); it != m_modules.crend(); ++it)
            pactl({QStringLiteral("unload-module"), *it});
    }

    void laterCopyIsHeardInStep()
    {
        startCopy(m_copies[0], 0);
        QVERIFY(m_copies[0].waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(recentPower(0) > kSound, 60000);
        // The second starts seconds after the first, at another place of
        // its own start-up; the clock puts it where the first is.
        QTest::qWait(3000);
        QVERIFY(recentPower(1) < kSilent);
        startCopy(m_copies[1], 1);
        QVERIFY(m_copies[1].waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(recentPower(1) > kSound, 60000);
        const QByteArray fault = inStepFromNow("started 3 s later");
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(m_copies[0].state(), QProcess::Running);
        QCOMPARE(m_copies[1].state(), QProcess::Running);
    }

    void restartedCopyRejoins()
    {
        QCOMPARE(m_copies[1].state(), QProcess::Running);
        m_copies[1].kill();
        QVERIFY(m_copies[1].waitForFinished(10000));
        // Gone from the sink: its channel falls silent while the first plays on.
        QTRY_VERIFY_WITH_TIMEOUT(recentPower(1) < kSilent, 30000);
        // Over 3 s, so the quiet end of the music's loop cannot hide it.
        QVERIFY(recentPower(0, 3.0) > kSound);
        startCopy(m_copies[1], 1);
        QVERIFY(m_copies[1].waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(recentPower(1) > kSound, 60000);
        const QByteArray fault = inStepFromNow("restarted");
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(m_copies[0].state(), QProcess::Running);
        QCOMPARE(m_copies[1].state(), QProcess::Running);
    }

private:
    std::string m_server;
    QProcessEnvironment m_toolEnv;
    QProcessEnvironment m_programEnv;
    QStringList m_modules;
    QStringList m_sinks;
    QProcess m_keeper;
    QProcess m_copies[2];
    std::unique_ptr<MonitorRecording> m_recording;
};

QTEST_GUILESS_MAIN(SyncProgramTest)
#include "SyncProgramTest.moc"
