// How long the sound output's thread is kept waiting by other work: a probe
// thread takes the output's lock the way that thread does (every 0.2 ms) and
// times each wait, while the main thread seeks as the arrow keys do and, on
// PulseAudio, the server is killed and started again, or the sink the sound
// was told to play on is removed and added again. With --sink-returns it also
// times how long the stream takes to be back on that sink once it is there.
//
//   sound_output_wait [--output pulse|sdl] [--seeks N] [--losses N] [--sink-returns N]
//
// pulse (the default) runs a PulseAudio server of its own (null sinks in a
// temporary folder); sdl plays on SDL's dummy driver and only seeks. One line
// per phase: the probes taken, the median, 99th percentile and longest wait
// in microseconds.
#include "BenchOptions.h"
#include "BenchTrack.h"
#include "sound/SoundSeams.h"
#include "sound/fsound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the output's lock every 0.2 ms and keeps each wait, per phase.
class LockProbe
{
public:
    void start()
    {
        m_thread = std::thread([this] {
            while (!m_stop.load(std::memory_order_relaxed)) {
                const Clock::time_point before = Clock::now();
                if (!sound::lockOutput())
                    return;
                const Clock::time_point after = Clock::now();
                sound::unlockOutput();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_waitsUs.push_back(std::chrono::duration<double, std::micro>(after - before).count());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }

    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    // The waits since the last call.
    std::vector<double> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> waits;
        waits.swap(m_waitsUs);
        return waits;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_waitsUs;
};

void printWaits(const char* output, const char* phase, std::vector<double> waits)
{
    if (waits.empty()) {
        std::printf("%-5s %-22s no probes\n", output, phase);
        return;
    }
    std::sort(waits.begin(), waits.end());
    const auto at = [&](double share) { return waits[std::min(waits.size() - 1, size_t(share * waits.size()))]; };
    std::printf("%-5s %-22s %7zu probes  median %7.1f us  p99 %8.1f us  longest %9.1f us\n", output, phase,
                waits.size(), at(0.5), at(0.99), waits.back());
}

void dieWithUs(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A PulseAudio server of the benchmark's own: null sinks, an anonymous socket.
class PrivateServer
{
public:
    explicit PrivateServer(QStringList modules) : m_modules(std::move(modules))
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        m_env.insert(QStringLiteral("PULSE_SERVER"), address());
    }
    ~PrivateServer() { kill(); }

    QString address() const { return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native")); }

    bool start()
    {
        QStringList arguments{"-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1", "--log-level=error"};
        for (const QString& module : m_modules)
            arguments << QStringLiteral("-L") << module;
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1")
                         .arg(m_dir.filePath(QStringLiteral("native")));
        m_server.setProcessEnvironment(m_env);
        dieWithUs(m_server);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"), arguments);
        if (!m_server.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) {
            bool ok = false;
            pactl({QStringLiteral("info")}, &ok);
            if (ok)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void kill()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.kill();
        m_server.waitForFinished();
    }

    QString pactl(const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        dieWithUs(process);
        process.start(QStringLiteral("pactl"), arguments);
        const bool done = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Index of the sink named `name`, -1 when it is not there.
    int sinkIndex(const QString& name)
    {
        for (const QString& line : pactl({"list", "short", "sinks"}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields.size() > 1 && fields[1] == name)
                return fields[0].toInt();
        }
        return -1;
    }

    // The sinks the server's playing streams are on (this benchmark is the
    // only client that plays).
    QList<int> playingOn()
    {
        QList<int> sinks;
        for (const QString& line : pactl({"list", "short", "sink-inputs"}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields.size() > 1)
                sinks << fields[1].toInt();
        }
        return sinks;
    }

    // Index of the module that made the sink named `name`, -1 when none did.
    int moduleOf(const QString& name)
    {
        const QRegularExpression made(QStringLiteral("\\bsink_name=%1\\b").arg(QRegularExpression::escape(name)));
        for (const QString& line : pactl({"list", "short", "modules"}).split('\n')) {
            if (made.match(line).hasMatch())
                return line.split('\t').value(0).toInt();
        }
        return -1;
    }

private:
    QStringList m_modules;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_server;
};

// Waits up to `timeoutMs` for `done`; false when it never came.
template <typename Done>
bool waitFor(Done done, int timeoutMs, int stepMs = 10)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(stepMs);
    }
    return true;
}

// `count` seeks to places spread over the first 50 s, one every 25 ms.
void seekAround(FSOUND_STREAM* stream, int count)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> place(0, 50000);
    for (int i = 0; i < count; ++i) {
        FSOUND_Stream_SetTime(stream, place(random));
        QThread::msleep(25);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchOptions options(argc, argv, {"output", "seeks", "losses", "sink-returns"});
    const QString output = options.text("output", QStringLiteral("pulse"));
    const int seeks = options.whole("seeks", 200, 0);
    const int losses = options.whole("losses", 20, 0);
    const int sinkReturns = options.whole("sink-returns", 0, 0);
    if (output != QLatin1String("pulse") && output != QLatin1String("sdl")) {
        std::fprintf(stderr, "sound_output_wait: --output is pulse or sdl, not '%s'\n", qPrintable(output));
        return 2;
    }
    const std::string track = benchTrack(60);
    if (track.empty()) {
        std::fprintf(stderr, "sound_output_wait: lame could not make the track\n");
        return 1;
    }

    const bool pulse = output == QLatin1String("pulse");
    QStringList modules{QStringLiteral("module-null-sink sink_name=speakers")};
    if (sinkReturns > 0)
        modules << QStringLiteral("module-null-sink sink_name=hdmi") << QStringLiteral("module-rescue-streams");
    PrivateServer server(modules);
    if (pulse) {
        if (!server.start()) {
            std::fprintf(stderr, "sound_output_wait: pulseaudio did not start\n");
            return 1;
        }
        qputenv("PULSE_SERVER", server.address().toUtf8());
        qunsetenv("SDL_AUDIODRIVER");
    } else {
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
    if (sinkReturns > 0) {
        bool chosen = false;
        for (int id = 0; id < FSOUND_GetNumDrivers(); ++id)
            if (QByteArray(FSOUND_GetDriverName(id)) == "hdmi")
                chosen = FSOUND_SetDriver(id) != 0;
        if (!chosen) {
            std::fprintf(stderr, "sound_output_wait: no output 'hdmi'\n");
            return 1;
        }
    }
    if (!FSOUND_Init(44100, 32, 0) || QByteArray(sound::outputName()) != output.toUtf8()) {
        std::fprintf(stderr, "sound_output_wait: the sound did not start on %s\n", qPrintable(output));
        return 1;
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(track.c_str(), 0, 0, 0);
    if (!stream || FSOUND_Stream_Play(-1, stream) < 0) {
        std::fprintf(stderr, "sound_output_wait: cannot play %s\n", track.c_str());
        return 1;
    }
    const QByteArray name = output.toUtf8();

    LockProbe probe;
    probe.start();
    QThread::msleep(500);
    printWaits(name.constData(), "playing", probe.take());

    seekAround(stream, seeks);
    printWaits(name.constData(), qPrintable(QStringLiteral("%1 seeks").arg(seeks)), probe.take());

    int failed = 0;
    if (pulse && losses > 0) {
        for (int i = 0; i < losses; ++i) {
            FSOUND_Stream_SetTime(stream, 1000);
            server.kill();
            QThread::msleep(300);
            if (!server.start() || !waitFor([&] { return !server.playingOn().isEmpty(); }, 10000)) {
                ++failed;
                std::fprintf(stderr, "sound_output_wait: not back after loss %d\n", i + 1);
            }
        }
        printWaits(name.constData(), qPrintable(QStringLiteral("%1 server losses").arg(losses)), probe.take());
    }

    if (pulse && sinkReturns > 0) {
        std::vector<double> returnsMs;
        int elsewhere = 0;
        int notBack = 0;
        for (int i = 0; i < sinkReturns; ++i) {
            FSOUND_Stream_SetTime(stream, 1000);
            const int module = server.moduleOf(QStringLiteral("hdmi"));
            server.pactl({QStringLiteral("unload-module"), QString::number(module)});
            // Away 1.5 s: is the sound played anywhere meanwhile?
            QElapsedTimer away;
            away.start();
            bool heardElsewhere = false;
            while (away.elapsed() < 1500) {
                heardElsewhere = heardElsewhere || !server.playingOn().isEmpty();
                QThread::msleep(50);
            }
            elsewhere += heardElsewhere ? 1 : 0;
            server.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=hdmi")});
            QElapsedTimer back;
            back.start();
            const int hdmi = server.sinkIndex(QStringLiteral("hdmi"));
            if (waitFor([&] { return server.playingOn().contains(hdmi); }, 10000))
                returnsMs.push_back(double(back.elapsed()));
            else
                ++notBack;
        }
        printWaits(name.constData(), qPrintable(QStringLiteral("%1 sink returns").arg(sinkReturns)), probe.take());
        std::sort(returnsMs.begin(), returnsMs.end());
        std::printf("pulse back on the sink: %zu of %d (median %.0f ms, longest %.0f ms); played elsewhere while it "
                    "was away: %d of %d\n",
                    returnsMs.size(), sinkReturns, returnsMs.empty() ? 0.0 : returnsMs[returnsMs.size() / 2],
                    returnsMs.empty() ? 0.0 : returnsMs.back(), elsewhere, sinkReturns);
        failed += notBack;
    }
    probe.stop();
    server.kill();
    // The sound layer is never shut down; its threads end with the process.
    std::fflush(stdout);
    std::_Exit(failed == 0 ? 0 : 1);
}
