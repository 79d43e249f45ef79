// How long the sound output's thread is kept waiting by other work: a probe
// thread takes the output's lock the way that thread does (every 0.2 ms) and
// times each wait, while the main thread seeks as the arrow keys do and, on
// PulseAudio, the server is killed and started again, or the sink the sound
// was told to play on is removed and added again. With --sink-returns it also
// times how long the stream takes to be back on that sink once it is there.
//
//   sound_output_wait [--output pulse|sdl] [--runs N] [--seeks N] [--losses N] [--sink-returns N]
//
// pulse (the default) runs a PulseAudio server of its own (null sinks in a
// temporary folder); sdl plays on SDL's dummy driver and only seeks. Each of
// the N runs (3 by default) plays 1 s, seeks 200 times (one every 25 ms),
// loses the server 20 times and, when asked, the sink. One line per phase:
// the medians over the runs of its 99th percentile and longest wait, the
// worst longest, and the floor: the longest wait on a lock nobody else takes,
// measured by the same thread at the same moments (what the machine's
// scheduling puts under every figure).
#include "BenchOptions.h"
#include "BenchTrack.h"
#include "Median.h"
#include "sound/SoundSeams.h"
#include "sound/fsound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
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

// Every 0.2 ms takes a mutex no other thread uses, then the output's lock,
// and keeps both waits, per phase. The first is the floor of what this
// thread measures on this machine at this moment (it may be descheduled
// between reading the clock and taking a lock, more so on a loaded machine);
// the second is what the output's thread would wait.
class LockProbe
{
public:
    struct Waits
    {
        std::vector<double> outputUs;
        std::vector<double> floorUs;
    };

    void start()
    {
        m_thread = std::thread([this] {
            std::mutex alone;
            while (!m_stop.load(std::memory_order_relaxed)) {
                const Clock::time_point t0 = Clock::now();
                alone.lock();
                const Clock::time_point t1 = Clock::now();
                alone.unlock();
                const Clock::time_point t2 = Clock::now();
                if (!sound::lockOutput())
                    return;
                const Clock::time_point t3 = Clock::now();
                sound::unlockOutput();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_waits.floorUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    m_waits.outputUs.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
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
    Waits take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Waits waits;
        std::swap(waits, m_waits);
        return waits;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    Waits m_waits;
};

// Per phase, each run's 99th percentile and longest wait, of the output's
// lock and of the floor; printed as medians over the runs.
class PhaseTable
{
public:
    void add(const QString& phase, LockProbe::Waits waits)
    {
        if (waits.outputUs.empty())
            return;
        if (!m_rows.contains(phase))
            m_order << phase;
        Row& row = m_rows[phase];
        const auto sorted = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values;
        };
        const std::vector<double> wait = sorted(std::move(waits.outputUs));
        const std::vector<double> floor = sorted(std::move(waits.floorUs));
        const auto p99 = [](const std::vector<double>& values) {
            return values[std::min(values.size() - 1, size_t(0.99 * values.size()))];
        };
        row.probes.push_back(double(wait.size()));
        row.p99.push_back(p99(wait));
        row.longest.push_back(wait.back());
        row.floorLongest.push_back(floor.back());
    }

    void print(const char* output) const
    {
        std::printf("%-5s %-18s %4s %8s %18s %26s %14s\n", "out", "phase", "runs", "probes", "output lock p99",
                    "longest: median (worst)", "floor longest");
        for (const QString& phase : m_order) {
            const Row& row = m_rows[phase];
            std::printf("%-5s %-18s %4zu %8.0f %15.1f us %13.1f us (%7.1f) %11.1f us\n", output, qPrintable(phase),
                        row.p99.size(), median(row.probes), median(row.p99), median(row.longest),
                        *std::max_element(row.longest.begin(), row.longest.end()), median(row.floorLongest));
        }
    }

private:
    struct Row
    {
        std::vector<double> probes;
        std::vector<double> p99;
        std::vector<double> longest;
        std::vector<double> floorLongest;
    };
    QStringList m_order;
    QMap<QString, Row> m_rows;
};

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
    const BenchOptions options(argc, argv, {"output", "runs", "seeks", "losses", "sink-returns"});
    const QString output = options.text("output", QStringLiteral("pulse"));
    const int runs = options.whole("runs", 3);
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
    // PulseAudio 14 and later move a stream whose sink goes without
    // module-rescue-streams (and say the module is obsolete).
    QStringList modules{QStringLiteral("module-null-sink sink_name=speakers")};
    if (sinkReturns > 0)
        modules << QStringLiteral("module-null-sink sink_name=hdmi");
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

    LockProbe probe;
    probe.start();
    PhaseTable table;
    std::vector<double> returnsMs;
    int notBack = 0;
    int elsewhere = 0;
    int lossesFailed = 0;
    for (int run = 0; run < runs; ++run) {
        QThread::msleep(1000);
        table.add(QStringLiteral("playing"), probe.take());

        if (seeks > 0) {
            seekAround(stream, seeks);
            table.add(QStringLiteral("%1 seeks").arg(seeks), probe.take());
        }

        for (int i = 0; pulse && i < losses; ++i) {
            FSOUND_Stream_SetTime(stream, 1000);
            server.kill();
            QThread::msleep(300);
            if (!server.start() || !waitFor([&] { return !server.playingOn().isEmpty(); }, 10000))
                ++lossesFailed;
        }
        if (pulse && losses > 0)
            table.add(QStringLiteral("%1 server losses").arg(losses), probe.take());

        for (int i = 0; pulse && i < sinkReturns; ++i) {
            FSOUND_Stream_SetTime(stream, 1000);
            server.pactl({QStringLiteral("unload-module"), QString::number(server.moduleOf(QStringLiteral("hdmi")))});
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
        if (pulse && sinkReturns > 0)
            table.add(QStringLiteral("%1 sink returns").arg(sinkReturns), probe.take());
    }
    probe.stop();
    server.kill();

    table.print(qPrintable(output));
    if (lossesFailed > 0)
        std::printf("pulse: %d of %d server losses were not followed by the sound on the server within 10 s\n",
                    lossesFailed, runs * losses);
    if (sinkReturns > 0) {
        std::printf("pulse: back on the sink %zu of %d times within 10 s of its return (median %.0f ms, longest "
                    "%.0f ms); played elsewhere while it was away: %d of %d times\n",
                    returnsMs.size(), runs * sinkReturns, median(returnsMs),
                    returnsMs.empty() ? 0.0 : *std::max_element(returnsMs.begin(), returnsMs.end()), elsewhere,
                    runs * sinkReturns);
    }
    // The sound layer is never shut down; its threads end with the process.
    std::fflush(stdout);
    std::_Exit(lossesFailed + notBack == 0 ? 0 : 1);
}
