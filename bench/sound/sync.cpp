// Copies of the show in step with the system clock (--loop --sync 0), heard
// on one PulseAudio server, and a copy on a sound card whose crystal is off.
//
//   bench_sync --program KALMORIX --data DIR [--copies 2,4] [--run S]
//              [--drift-minutes M] [--ppm P] [--every S] [--parts copies,drift]
//
// copies: a null sink of 2 x N channels and N remap sinks, each copy's
// stereo on two channels of its own, so one recording of the null sink's
// monitor holds every copy on one clock. The copies start 3 s apart; after
// --run seconds copy 1 is stopped and started again. For each copy against
// copy 0: the median and worst offset over 1 s windows from 3 s after its
// start, and the time to lock (from its start until its offset stays under
// 0.2 ms).
//
// drift: module-pipe-sink with use_system_clock_for_timing=no, read by this
// program at 44100 x (1 + P / 1e6) and then 44100 x (1 - P / 1e6) frames a
// second, paced on CLOCK_REALTIME: what it reads at clock time T is heard at
// T; what the sink has not written by then is silence. Every --every seconds
// for --drift-minutes minutes, the heard position against the clock's moment
// (T - 0) mod the music's length, by cross-correlation with the decoded music.
//
// Needs PULSE_SERVER (scripts/bench sync starts a private server) and an X
// server for the copies' windows.
#include "BenchOptions.h"
#include "show/ShowFiles.h"
#include "sound/Mp3Decoder.h"
#include "support/SyncMeasure.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace SyncMeasure;

namespace {

// The goal: copies heard within this of each other.
constexpr double kLockMs = 0.2;
// A copy's offset counts from this long after its start.
constexpr double kSettleS = 3.0;
// A reading of the drifting card: eight windows of 0.1 s, short enough that
// most fall between the jumps of a copy that moves its music, long enough
// to match one place.
constexpr int kReadingFrames = kRate / 10;
constexpr int kReadingWindows = 8;

double realtimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void sleepFor(double seconds)
{
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

QString pactl(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool done = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        std::fprintf(stderr, "bench_sync: pactl %s: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     process.readAllStandardError().trimmed().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The modules loaded for one part, unloaded as it goes.
class Modules
{
public:
    ~Modules()
    {
        for (auto it = m_loaded.rbegin(); it != m_loaded.rend(); ++it)
            pactl({QStringLiteral("unload-module"), *it});
    }
    bool load(const QStringList& arguments)
    {
        bool ok = false;
        const QString index = pactl(QStringList{QStringLiteral("load-module")} + arguments, &ok);
        if (ok)
            m_loaded << index;
        return ok;
    }

private:
    QStringList m_loaded;
};

// One copy of the show, on its own sink; its standard error kept in a file.
class Copy
{
public:
    Copy(QString program, QString data, QString sink, QString log)
        : m_program(std::move(program))
        , m_data(std::move(data))
        , m_sink(std::move(sink))
        , m_log(std::move(log))
    {
    }
    ~Copy() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        // On the PulseAudio server: SDL_AUDIODRIVER (the headless set-up's
        // dummy) would send the sound to SDL.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SDL_AUDIODRIVER"));
        m_process->setProcessEnvironment(env);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(m_log, QIODevice::Append);
        m_started = realtimeNow();
        m_process->start(m_program, {"--windowed", "--size", "160x120", "--loop", "--sync", "0", "--audio-device",
                                     m_sink, "--data", m_data});
        if (!m_process->waitForStarted()) {
            std::fprintf(stderr, "bench_sync: %s did not start\n", qPrintable(m_program));
            return false;
        }
        return true;
    }
    void stop()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_stopped = realtimeNow();
    }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    double started() const { return m_started; }
    double stopped() const { return m_stopped; }

private:
    QString m_program, m_data, m_sink, m_log;
    std::unique_ptr<QProcess> m_process;
    double m_started = 0.0;
    double m_stopped = 0.0;
};

struct Options
{
    QString program;
    QString data;
    QList<int> copies{2, 4};
    double runS = 20.0;
    double driftMinutes = 2.0;
    double ppm = 200.0;
    double everyS = 2.0;
    QStringList parts{QStringLiteral("copies"), QStringLiteral("drift")};
};

// One stretch of a copy playing, from its start to its stop (seconds of the
// recording), against copy 0.
// `zero` is the system clock at the recording's first frame, `length` the
// music's: the windows away from the median are named by the show's time.
void reportStretch(const std::vector<float>& copy, const std::vector<float>& first, double from, double to,
                   const char* what, int index, double zero, double length)
{
    const std::vector<Window> windows = offsets(copy, first, from, to, 0.25, 1.0, 100.0);
    std::vector<double> settled, signedSettled;
    double worst = 0.0;
    int measured = 0;
    for (const Window& window : windows) {
        if (!window.offset.measured)
            continue;
        ++measured;
        if (window.start >= from + kSettleS) {
            settled.push_back(std::fabs(window.offset.ms));
            signedSettled.push_back(window.offset.ms);
            worst = std::max(worst, std::fabs(window.offset.ms));
        }
    }
    // Locked once the first window after which every measured one is under
    // the goal has ended (the window is 1 s; they start every 0.25 s).
    double lockAt = -1.0;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!it->offset.measured)
            continue;
        if (std::fabs(it->offset.ms) >= kLockMs)
            break;
        lockAt = it->start + 1.0;
    }
    const int64_t start = int64_t(from * kRate), span = int64_t((to - from) * kRate);
    const double copyDb = 10.0 * std::log10(power(copy, start, span) + 1e-20),
                 firstDb = 10.0 * std::log10(power(first, start, span) + 1e-20);
    std::vector<double> correlations;
    for (const Window& window : windows)
        correlations.push_back(window.offset.correlation);
    // Windows away from the run's median: a move of the music, or the loop.
    const double middle = median(signedSettled);
    QStringList away;
    for (const Window& window : windows) {
        if (window.offset.measured && window.start >= from + kSettleS && std::fabs(window.offset.ms - middle) > 1.0)
            away << QStringLiteral("%1 ms at %2 s")
                        .arg(window.offset.ms, 0, 'f', 3)
                        .arg(std::fmod(zero + window.start, length), 0, 'f', 2);
    }
    char lock[64];
    if (lockAt >= 0.0)
        std::snprintf(lock, sizeof lock, "%.2f s", lockAt - from);
    else
        std::snprintf(lock, sizeof lock, "never");
    std::printf("copy %d vs copy 0, %-10s median %+.3f ms (of |offset| %.3f ms), worst %.3f ms over %zu windows "
                "from %.0f s after its start (%d of %zu measured, correlation median %.3f, level %.0f and %.0f dBFS); time to lock (< %.1f ms): %s\n",
                index, what, median(signedSettled), median(settled), worst, settled.size(), kSettleS, measured,
                windows.size(), median(correlations), copyDb, firstDb, kLockMs, lock);
    if (!away.isEmpty())
        std::printf("  %lld windows over 1 ms from that median (offset at the show's time): %s\n",
                    static_cast<long long>(away.size()), qPrintable(away.mid(0, 12).join(QStringLiteral(", "))));
}

bool runCopies(const Options& options, int count, const QDir& work)
{
    std::printf("-- %d copies --loop --sync 0, each on a remap sink of one %d-channel null sink, started 3 s apart; "
                "copy 1 stopped after %.0f s and started again\n",
                count, 2 * count, options.runS);
    std::fflush(stdout);
    Modules modules;
    QStringList map;
    for (int i = 0; i < 2 * count; ++i)
        map << QStringLiteral("aux%1").arg(i);
    if (!modules.load({"module-null-sink", "sink_name=sync_wall", QStringLiteral("channels=%1").arg(2 * count),
                       "channel_map=" + map.join(QLatin1Char(',')), "rate=44100", "format=float32le"}))
        return false;
    QStringList sinks;
    for (int i = 0; i < count; ++i) {
        sinks << QStringLiteral("sync_copy%1").arg(i);
        if (!modules.load({"module-remap-sink", "sink_name=" + sinks.last(), "master=sync_wall",
                           QStringLiteral("master_channel_map=aux%1,aux%2").arg(2 * i).arg(2 * i + 1),
                           "channel_map=front-left,front-right", "channels=2", "remix=no"}))
            return false;
    }
    // An idle null sink plays out what it rendered ahead (up to two seconds)
    // before a new stream is heard: a silent low-latency client keeps it busy,
    // as a device in use would be.
    QProcess keeper;
    keeper.setStandardInputFile(QStringLiteral("/dev/zero"));
    keeper.start(QStringLiteral("pacat"), {"--playback", "--raw", "--device=sync_wall", "--format=float32le",
                                           "--rate=44100", QStringLiteral("--channels=%1").arg(2 * count),
                                           "--channel-map=" + map.join(QLatin1Char(',')), "--latency-msec=30"});
    sleepFor(2.0);

    MonitorRecording recording;
    if (!recording.start(qgetenv("PULSE_SERVER").toStdString(), "sync_wall.monitor", 2 * count)) {
        std::fprintf(stderr, "bench_sync: %s\n", recording.error().c_str());
        return false;
    }
    std::vector<std::unique_ptr<Copy>> copies;
    for (int i = 0; i < count; ++i) {
        if (i)
            sleepFor(3.0);
        copies.push_back(std::make_unique<Copy>(options.program, options.data, sinks[i],
                                                work.filePath(QStringLiteral("copy%1.log").arg(i))));
        if (!copies.back()->start())
            return false;
    }
    sleepFor(options.runS);
    copies[1]->stop();
    const double firstStart = copies[1]->started(), firstStop = copies[1]->stopped();
    sleepFor(2.0);
    if (!copies[1]->start())
        return false;
    sleepFor(std::max(options.runS / 2.0, 10.0));
    bool allRan = true;
    for (int i = 0; i < count; ++i) {
        if (!copies[size_t(i)]->running()) {
            std::fprintf(stderr, "bench_sync: copy %d ended by itself; its log: %s\n", i,
                         qPrintable(work.filePath(QStringLiteral("copy%1.log").arg(i))));
            allRan = false;
        }
    }
    const double end = realtimeNow();
    recording.stop();
    for (auto& copy : copies)
        copy->stop();
    keeper.kill();
    keeper.waitForFinished();
    if (recording.failed()) {
        std::fprintf(stderr, "bench_sync: %s\n", recording.error().c_str());
        return false;
    }

    const std::vector<float> samples = recording.samples();
    const double zero = recording.realtimeOfFirstFrame();
    const double length = double(Mp3Decoder::lengthOf(
                              QDir(options.data).filePath(QString::fromLatin1(ShowFiles::kMusic)).toLocal8Bit()))
        / kRate;
    const std::vector<float> first = channel(samples, 2 * count, 0);
    for (int i = 1; i < count; ++i) {
        const std::vector<float> copy = channel(samples, 2 * count, 2 * i);
        if (i == 1) {
            reportStretch(copy, first, firstStart - zero, firstStop - zero, "first run:", i, zero, length);
            reportStretch(copy, first, copies[1]->started() - zero, end - zero, "restarted:", i, zero, length);
        } else {
            reportStretch(copy, first, copies[size_t(i)]->started() - zero, end - zero, "", i, zero, length);
        }
    }
    std::fflush(stdout);
    return allRan;
}

// Reads the pipe sink's fifo as a sound card whose crystal runs `ppm` off
// would: frame i is heard at m_start + i / rate on the system clock.
class DriftingCard
{
public:
    DriftingCard(int fd, double ppm)
        : m_fd(fd)
        , m_rate(kRate * (1.0 + ppm * 1e-6))
    {
        m_thread = std::thread(&DriftingCard::run, this);
    }
    ~DriftingCard()
    {
        m_stop = true;
        m_thread.join();
    }
    double rate() const { return m_rate; }
    double start() const { return m_start.load(); }
    bool failed() const { return m_failed.load(); }
    // Frames the card played as silence because the sink had not written
    // them yet (an underrun), and the longest such stretch in seconds, since
    // resetSilence().
    int64_t silentFrames() const { return m_silentFrames.load(); }
    double longestSilence() const { return double(m_longestSilence.load()) / m_rate; }
    void resetSilence()
    {
        m_silentFrames = 0;
        m_longestSilence = 0;
        m_silentRun = 0;
    }
    // Heard frames [from, from + count), one channel; empty when not yet read.
    std::vector<float> heard(int64_t from, int count) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (from < 0 || from + count > int64_t(m_heard.size()))
            return {};
        return std::vector<float>(m_heard.begin() + long(from), m_heard.begin() + long(from + count));
    }
    int64_t frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int64_t(m_heard.size());
    }

private:
    // A card never waits: each tick it plays the frames due, and those the
    // sink has not written yet are silence. The fifo is read without
    // blocking; a part of a frame waits for the rest. A tick takes the frames
    // whose moments lie within half a tick of it, so that on average a frame
    // leaves the fifo (which is when the sink counts it heard) at its moment,
    // not half a tick after.
    void run()
    {
        constexpr long kTickNs = 1000000;
        constexpr size_t kFrameBytes = 2 * sizeof(float);
        timespec tick{};
        clock_gettime(CLOCK_REALTIME, &tick);
        m_start = double(tick.tv_sec) + double(tick.tv_nsec) * 1e-9;
        std::vector<char> pending;
        std::vector<char> chunk(65536);
        int64_t played = 0;
        for (int64_t n = 1; !m_stop; ++n) {
            tick.tv_nsec += kTickNs;
            if (tick.tv_nsec >= 1000000000L) {
                tick.tv_nsec -= 1000000000L;
                ++tick.tv_sec;
            }
            clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &tick, nullptr);
            const int64_t due = std::llround((double(n) + 0.5) * kTickNs * 1e-9 * m_rate);
            const size_t want = size_t(due - played) * kFrameBytes;
            while (pending.size() < want) {
                const ssize_t r = ::read(m_fd, chunk.data(), std::min(chunk.size(), want - pending.size()));
                if (r > 0) {
                    pending.insert(pending.end(), chunk.begin(), chunk.begin() + r);
                    continue;
                }
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0 && errno == EAGAIN)
                    break;
                // The sink closed its end, or the fifo failed.
                m_failed = true;
                return;
            }
            const int64_t frames = due - played, have = int64_t(pending.size() / kFrameBytes);
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int64_t i = 0; i < frames; ++i) {
                float left = 0.0f, right = 0.0f;
                if (i < have) {
                    std::memcpy(&left, pending.data() + size_t(i) * kFrameBytes, sizeof left);
                    std::memcpy(&right, pending.data() + size_t(i) * kFrameBytes + sizeof left, sizeof right);
                    m_silentRun = 0;
                } else {
                    ++m_silentFrames;
                    m_longestSilence = std::max(m_longestSilence.load(), ++m_silentRun);
                }
                m_heard.push_back(0.5f * (left + right));
            }
            pending.erase(pending.begin(), pending.begin() + long(size_t(have) * kFrameBytes));
            played = due;
        }
    }

    int m_fd;
    double m_rate;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int64_t> m_silentFrames{0};
    std::atomic<int64_t> m_longestSilence{0};
    std::atomic<int64_t> m_silentRun{0};
    std::atomic<double> m_start{0.0};
    mutable std::mutex m_mutex;
    std::vector<float> m_heard;
};

bool runDrift(const Options& options, double ppm, const Music& music, const QDir& work)
{
    std::printf("-- a card %+.0f ppm off the system clock (module-pipe-sink use_system_clock_for_timing=no, read at "
                "%.3f frames/s): heard minus clock every %.0f s for %.0f min\n",
                ppm, kRate * (1.0 + ppm * 1e-6), options.everyS, options.driftMinutes);
    std::fflush(stdout);
    Modules modules;
    const QString fifo = work.filePath(QStringLiteral("card-%1.fifo").arg(ppm > 0 ? "fast" : "slow"));
    if (!modules.load({"module-pipe-sink", "sink_name=sync_card", "file=" + fifo, "format=float32le", "rate=44100",
                       "channels=2", "use_system_clock_for_timing=no"}))
        return false;
    const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "bench_sync: cannot open %s: %s\n", qPrintable(fifo), std::strerror(errno));
        return false;
    }
    bool ok = true;
    {
        // Without a stream the pipe sink writes nothing: the card plays
        // silence until the copy's stream comes.
        DriftingCard card(fd, ppm);
        sleepFor(2.0);
        Copy copy(options.program, options.data, QStringLiteral("sync_card"),
                  work.filePath(QStringLiteral("card.log")));
        if (!copy.start()) {
            ::close(fd);
            return false;
        }
        const double began = realtimeNow();
        card.resetSilence();
        std::vector<double> times, values;
        int readings = 0;
        for (double at = kSettleS; at <= options.driftMinutes * 60.0 + 1e-6; at += options.everyS) {
            while (realtimeNow() < began + at && !card.failed())
                sleepFor(0.05);
            // The music repeats itself a beat away, so a reading is searched
            // near the median of the last five (a drift moves it slowly; the
            // follower's moves are at most a little over 50 ms); until one
            // is found, +-300 ms, taking only windows that match closely
            // (no jump inside). A reading is the median of eight short
            // windows over the last 0.8 s heard, those that match.
            const bool first = values.empty();
            const int windows = kReadingWindows;
            const int frames = kReadingFrames;
            const double around
                = first ? 0.0 : median(std::vector<double>(values.end() - long(std::min<size_t>(values.size(), 5)),
                                                           values.end()));
            // The last windows heard, 0.1 s back from what was read.
            const int64_t from = card.frames() - int64_t(windows) * frames - int64_t(0.1 * card.rate());
            const std::vector<float> heard = card.heard(from, windows * frames);
            if (heard.empty() || card.failed())
                break;
            std::vector<double> matched;
            for (int window = 0; window < windows; ++window) {
                const double clock = card.start() + double(from + int64_t(window) * frames) / card.rate();
                const Offset offset = music.heardAgainst(heard.data() + size_t(window) * size_t(frames), frames,
                                                         std::fmod(clock + around / 1000.0, music.length()),
                                                         first ? 300.0 : 100.0);
                if (offset.measured && (!first || offset.correlation > 0.95))
                    matched.push_back(around + offset.ms);
            }
            ++readings;
            if (!matched.empty()) {
                times.push_back(card.start() + double(from) / card.rate() - copy.started());
                values.push_back(median(matched));
            }
        }
        if (!copy.running()) {
            std::fprintf(stderr, "bench_sync: the copy ended by itself; its log: %s\n",
                         qPrintable(work.filePath(QStringLiteral("card.log"))));
            ok = false;
        }
        copy.stop();
        if (card.failed()) {
            std::fprintf(stderr, "bench_sync: reading the pipe sink failed\n");
            ok = false;
        }
        // A minute at a time: the median, the range, and the jumps (the
        // follower moving the music) between successive readings.
        int jumps = 0;
        for (size_t i = 1; i < values.size(); ++i)
            jumps += std::fabs(values[i] - values[i - 1]) > 10.0;
        for (int minute = 0; minute * 60.0 < options.driftMinutes * 60.0; ++minute) {
            std::vector<double> in;
            for (size_t i = 0; i < values.size(); ++i)
                if (times[i] >= minute * 60.0 && times[i] < (minute + 1) * 60.0)
                    in.push_back(values[i]);
            if (in.empty())
                continue;
            std::printf("%+4.0f ppm, minute %2d: heard minus clock median %+8.3f ms, from %+8.3f to %+8.3f ms "
                        "(%zu readings)\n",
                        ppm, minute + 1, median(in), *std::min_element(in.begin(), in.end()),
                        *std::max_element(in.begin(), in.end()), in.size());
        }
        std::vector<double> all;
        for (double value : values)
            all.push_back(std::fabs(value));
        std::printf("%+4.0f ppm: %zu of %d readings matched the music, median |heard minus clock| %.3f ms, worst %.3f ms, %d jumps over "
                    "10 ms between readings; the card played %.2f s of silence for want of frames, at most %.2f s on end\n",
                    ppm, values.size(), readings, median(all), all.empty() ? 0.0 : *std::max_element(all.begin(), all.end()),
                    jumps, double(card.silentFrames()) / card.rate(), card.longestSilence());
        std::fflush(stdout);
    }
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchOptions given(argc, argv, {"program", "data", "copies", "run", "drift-minutes", "ppm", "every", "parts"});
    Options options;
    options.program = given.text("program");
    options.data = given.text("data");
    if (given.isSet("copies")) {
        options.copies.clear();
        for (const QString& count : given.text("copies").split(QLatin1Char(','))) {
            bool ok = false;
            options.copies << count.toInt(&ok);
            if (!ok || options.copies.last() < 2) {
                std::fprintf(stderr, "bench_sync: --copies takes counts of 2 or more, not '%s'\n",
                             qPrintable(given.text("copies")));
                return 2;
            }
        }
    }
    options.runS = given.number("run", options.runS);
    options.driftMinutes = given.number("drift-minutes", options.driftMinutes);
    options.ppm = given.number("ppm", options.ppm);
    options.everyS = given.number("every", options.everyS);
    if (given.isSet("parts"))
        options.parts = given.text("parts").split(QLatin1Char(','));
    for (const QString& part : options.parts) {
        if (part != QLatin1String("copies") && part != QLatin1String("drift")) {
            std::fprintf(stderr, "bench_sync: --parts takes copies and drift, not '%s'\n", qPrintable(part));
            return 2;
        }
    }
    if (options.program.isEmpty() || options.data.isEmpty() || qgetenv("PULSE_SERVER").isEmpty()) {
        std::fprintf(stderr, "bench_sync: needs --program, --data and PULSE_SERVER\n");
        return 2;
    }
    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QDir dir(work.path());
    bool ok = true;
    if (options.parts.contains(QLatin1String("copies"))) {
        for (int count : options.copies)
            ok = runCopies(options, count, dir) && ok;
    }
    if (options.parts.contains(QLatin1String("drift"))) {
        Music music;
        if (!music.load(QDir(options.data).filePath(QString::fromLatin1(ShowFiles::kMusic)).toStdString())) {
            std::fprintf(stderr, "bench_sync: %s\n", music.error().c_str());
            return 1;
        }
        ok = runDrift(options, options.ppm, music, dir) && ok;
        ok = runDrift(options, -options.ppm, music, dir) && ok;
    }
    if (!ok)
        work.setAutoRemove(false);
    return ok ? 0 : 1;
}
