// The sound server lost mid-show: this test runs a PulseAudio server of its
// own (null sink, anonymous socket in a temporary folder), plays through it,
// kills it, and checks that the clock runs on and the end comes on time; when
// the server is started again, the sound resumes where the clock is.
#include "sound/SoundSeams.h"
#include "sound/fsound.h"
#include "support/ChildProcess.h"
#include "support/ToolEnvironment.h"

#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fixture: twenty 0.5 s tones of 1000, 1200, ... 4800 Hz. Long enough
// that the clock, which runs on while the server is away and while it
// starts again, is still inside the music once the sound is back.
constexpr int kStepsLengthMs = 10000;

// The band of the tone at `ms`; the spectrum covers the 23 ms before the
// position, so callers pass its middle.
int stepBand(int ms)
{
    const double hz = 1000.0 + 200.0 * std::min(19, ms / 500);
    return int(std::lround(hz * 1024.0 / 44100.0));
}

std::atomic<int> s_endCalls{0};
std::atomic<qint64> s_endNs{0};

signed char recordEnd(FSOUND_STREAM*, void*, int, void*)
{
    s_endNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    s_endCalls.fetch_add(1);
    return 0;
}

} // namespace

class SoundServerLossTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_keeper;

    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    bool startServer()
    {
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        m_server.setProcessEnvironment(env);
        dieWithTest(m_server);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"),
                       {"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--log-level=error",
                        "-L", "module-null-sink sink_name=loss_null",
                        "-L", "module-native-protocol-unix socket=" + socket() + " auth-anonymous=1"});
        if (!m_server.waitForStarted())
            return false;
        QProcess info;
        info.setProcessEnvironment(env);
        for (int i = 0; i < 50; ++i) {
            info.start(QStringLiteral("pactl"), {"info"});
            if (info.waitForFinished() && info.exitCode() == 0)
                break;
            QTest::qWait(100);
        }
        if (info.exitCode() != 0)
            return false;
        // A busy sink starts a new stream at once (see scripts/pulse-server);
        // the first one waits for the idle sink's first block.
        m_keeper.setProcessEnvironment(env);
        dieWithTest(m_keeper);
        m_keeper.start(QStringLiteral("pacat"),
                       {"--playback", "--raw", "--latency-msec=30", "--stream-name=keep-awake", "/dev/zero"});
        QTest::qWait(2000);
        return m_keeper.waitForStarted();
    }

    void killServer()
    {
        m_keeper.kill();
        m_keeper.waitForFinished();
        m_server.kill();
        m_server.waitForFinished();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(startServer(), "pulseaudio did not start");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket()));
        qunsetenv("SDL_AUDIODRIVER");
        QCOMPARE(int(FSOUND_Init(44100, 32, 0)), 1);
        QCOMPARE(QByteArray(sound::outputName()), QByteArray("pulse"));
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    }

    void cleanupTestCase()
    {
        if (m_server.state() != QProcess::NotRunning)
            killServer();
    }

    // Lost at 0.6 s; back (or not) at 1.4 s. Clock and end keep time either
    // way; once back, the sound heard is the one at the clock's position.
    void clockAndEndKeepTime_data()
    {
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("server stays away") << false;
        QTest::newRow("server comes back") << true;
    }

    void clockAndEndKeepTime()
    {
        QFETCH(bool, comesBack);
        if (m_server.state() == QProcess::NotRunning)
            QVERIFY2(startServer(), "pulseaudio did not start");
        // Give a reconnection (from the row before) time to happen.
        QTest::qWait(800);
        FSOUND_STREAM* stream =
            FSOUND_Stream_Open((QByteArray(SOUND_FIXTURES) + "/steps-10s-44100-stereo.mp3").constData(), 0, 0, 0);
        QVERIFY(stream);
        s_endCalls.store(0);
        FSOUND_Stream_SetEndCallback(stream, recordEnd, nullptr);
        const Clock::time_point played = Clock::now();
        QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream) >= 600, 3000);
        const int startedLate = int(msSince(played)) - FSOUND_Stream_GetTime(stream);

        killServer();
        const Clock::time_point lost = Clock::now();
        const int atLoss = FSOUND_Stream_GetTime(stream);
        int last = atLoss;
        while (msSince(lost) < 800.0) {
            const int position = FSOUND_Stream_GetTime(stream);
            QVERIFY2(position >= last, qPrintable(QString("back from %1 to %2").arg(last).arg(position)));
            last = position;
            QTest::qWait(2);
        }
        // On by the wall clock while the server is away.
        const double away = msSince(lost);
        QVERIFY2(std::abs(last - atLoss - away) < 80.0, qPrintable(QString("%1 ms in %2 ms").arg(last - atLoss).arg(away)));

        if (comesBack) {
            QVERIFY2(startServer(), "pulseaudio did not start again");
            // Reconnected; the clock ran on through the return and the
            // sound resumes at the clock's position.
            QTest::qWait(700);
            const int position = FSOUND_Stream_GetTime(stream);
            QVERIFY(position >= last);
            QVERIFY(position < kStepsLengthMs - 200);
            const float* bands = FSOUND_DSP_GetSpectrum();
            const int peak = int(std::max_element(bands, bands + 512) - bands);
            QVERIFY2(std::abs(peak - stepBand(position - 12)) <= 1,
                     qPrintable(QString("band %1 at %2 ms").arg(peak).arg(position)));
        }

        // The end on time: when the clock reaches the end. Away or back,
        // that is the whole 10 s after the start (plus the late first start).
        qint64 clockEndNs = 0;
        const Clock::time_point waitFrom = Clock::now();
        while (msSince(waitFrom) < kStepsLengthMs + 4000 && (clockEndNs == 0 || s_endCalls.load() == 0)) {
            if (clockEndNs == 0 && FSOUND_Stream_GetTime(stream) == kStepsLengthMs)
                clockEndNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            QTest::qWait(2);
        }
        QCOMPARE(s_endCalls.load(), 1);
        QVERIFY(clockEndNs != 0);
        const qint64 playedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(played.time_since_epoch()).count();
        const double endMs = (s_endNs.load() - playedNs) / 1e6;
        const double clockEndMs = (clockEndNs - playedNs) / 1e6;
        qInfo("started %d ms late; clock at the end at %.0f ms, end callback at %.0f ms", startedLate, clockEndMs, endMs);
        QVERIFY2(std::fabs(endMs - clockEndMs) < 60.0, qPrintable(QString("%1 vs %2").arg(endMs).arg(clockEndMs)));
        QVERIFY2(endMs >= kStepsLengthMs && endMs < kStepsLengthMs + startedLate + 150.0,
                 qPrintable(QString::number(endMs)));
    }
};

QTEST_GUILESS_MAIN(SoundServerLossTest)
#include "SoundServerLossTest.moc"
