// Plays the real show (music included) from the current directory, which must
// hold data/, while the picture runs flat out, and reports: how the frame clock
// follows the wall clock frame by frame, frame rate, audio underruns and
// resident memory over the run.
//
//   show_harness [--seconds N] [--stall-ms M --stall-every K] [--empty] [--no-lead]
//
// --seconds N   quit after N seconds instead of at the end of the music
// --stall-ms M  sleep M ms inside every K-th frame (default K = 10): a frame
//               slower than the display must not make the clock or sound stutter
// --empty       an empty stage full screen with the sound device open but no
//               show: what Qt, the rasteriser and the sound device take alone
// --no-lead     frames show the music heard when their clock is read, without
//               the lead the program adds for the time to the screen
#include "BenchOptions.h"
#include "programs/ShowStartup.h"
#include "show/Gorvak.h"
#include "show/Transport.h"
#include "sound/fsound.h"
#include "sound/SoundSeams.h"
#include "stage/FrameClock.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Options
{
    double seconds = 0.0;
    int stallMs = 0;
    int stallEvery = 10;
    bool empty = false;
    bool lead = true;
};

struct FrameSample
{
    double wall = 0.0;
    double clock = 0.0;
};

struct MemorySample
{
    double at = 0.0;
    long rssKb = 0;
};

long statusKb(const char* key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

class ProbeShow : public Gorvak
{
public:
    ProbeShow(const QString& dataDir, Transport* transport, const Options& options)
        : Gorvak(dataDir, 0.0, transport)
        , m_options(options)
    {
        m_frames.reserve(1 << 20);
    }

    void advanceFrame() override
    {
        // The wall stamp is taken just before the clock is read, so both
        // increases cover the same interval up to a few microseconds.
        const double wall = wallSeconds();
        Gorvak::advanceFrame();
        m_frames.push_back({wall, frameTime()});
    }

    const std::vector<FrameSample>& frames() const { return m_frames; }

protected:
    void paintGL() override
    {
        Gorvak::paintGL();
        if (m_options.stallMs > 0 && m_frames.size() % size_t(m_options.stallEvery) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.stallMs));
    }

private:
    Options m_options;
    std::vector<FrameSample> m_frames;
};

class EmptyStage : public KvexWidget
{
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p * double(values.size()))) - (p > 0 ? 1 : 0));
    return values[index];
}

void reportClock(const std::vector<FrameSample>& frames)
{
    // The clock stands still before the first buffer is heard and after the
    // music has ended; only frames in between compare the two clocks.
    double last = 0.0;
    for (const FrameSample& f : frames)
        last = std::max(last, f.clock);
    std::vector<double> errorsMs;
    std::vector<double> intervalsMs;
    int backwards = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const FrameSample& a = frames[i - 1];
        const FrameSample& b = frames[i];
        if (b.clock < a.clock)
            ++backwards;
        if (a.clock <= 0.0 || b.clock >= last)
            continue;
        errorsMs.push_back(std::fabs((b.clock - a.clock) - (b.wall - a.wall)) * 1e3);
        intervalsMs.push_back((b.wall - a.wall) * 1e3);
    }
    const double span = frames.empty() ? 0.0 : frames.back().wall - frames.front().wall;
    std::printf("frames %zu\n", frames.size());
    std::printf("fps %.1f\n", span > 0 ? double(frames.size() - 1) / span : 0.0);
    std::printf("frame_interval_ms_p50 %.3f\n", percentile(intervalsMs, 0.5));
    std::printf("frame_interval_ms_p99 %.3f\n", percentile(intervalsMs, 0.99));
    std::printf("frame_interval_ms_max %.3f\n", percentile(intervalsMs, 1.0));
    std::printf("clock_frames_compared %zu\n", errorsMs.size());
    std::printf("clock_error_ms_p50 %.3f\n", percentile(errorsMs, 0.5));
    std::printf("clock_error_ms_p99 %.3f\n", percentile(errorsMs, 0.99));
    std::printf("clock_error_ms_max %.3f\n", percentile(errorsMs, 1.0));
    std::printf("clock_backward_steps %d\n", backwards);
    if (!frames.empty() && frames.size() > 1) {
        // Drift: over the compared span, clock advance minus wall advance.
        size_t first = 0;
        while (first < frames.size() && frames[first].clock <= 0.0)
            ++first;
        size_t end = first;
        while (end + 1 < frames.size() && frames[end + 1].clock < last)
            ++end;
        if (end > first) {
            const double drift = (frames[end].clock - frames[first].clock) - (frames[end].wall - frames[first].wall);
            std::printf("clock_drift_ms_over_%.0fs %.3f\n", frames[end].wall - frames[first].wall, drift * 1e3);
        }
    }
}

void reportMemory(const std::vector<MemorySample>& samples)
{
    std::printf("peak_rss_mb %.1f\n", double(statusKb("VmHWM")) / 1024.0);
    if (samples.empty())
        return;
    std::printf("rss_mb_samples");
    for (const MemorySample& s : samples)
        std::printf(" %.0fs:%.1f", s.at, double(s.rssKb) / 1024.0);
    std::printf("\n");
    std::printf("rss_mb_first_sample %.1f\n", double(samples.front().rssKb) / 1024.0);
    std::printf("rss_mb_last_sample %.1f\n", double(samples.back().rssKb) / 1024.0);
    // Growth from minute 1 on: the sample at 60 s against the largest later one,
    // and the least-squares slope of all samples from 60 s on.
    auto fromMinute = std::find_if(samples.begin(), samples.end(), [](const MemorySample& s) { return s.at >= 60.0; });
    if (fromMinute == samples.end() || std::distance(fromMinute, samples.end()) < 2) {
        std::printf("rss_growth_after_60s n/a (run shorter than 64 s)\n");
        return;
    }
    long maxAfter = 0;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto it = fromMinute; it != samples.end(); ++it) {
        maxAfter = std::max(maxAfter, it->rssKb);
        const double x = it->at / 60.0;
        const double y = double(it->rssKb) / 1024.0;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    std::printf("rss_mb_at_60s %.1f\n", double(fromMinute->rssKb) / 1024.0);
    std::printf("rss_mb_max_after_60s %.1f\n", double(maxAfter) / 1024.0);
    std::printf("rss_growth_after_60s_mb %.2f\n", double(maxAfter - fromMinute->rssKb) / 1024.0);
    std::printf("rss_slope_after_60s_mb_per_min %.3f\n", (n * sxy - sx * sy) / (n * sxx - sx * sx));
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const BenchOptions given(argc, argv, {"seconds", "stall-ms", "stall-every"}, {"empty", "no-lead"});
    options.seconds = given.number("seconds", options.seconds);
    options.stallMs = given.whole("stall-ms", options.stallMs, 0);
    options.stallEvery = given.whole("stall-every", options.stallEvery);
    options.empty = given.isSet("empty");
    options.lead = !given.isSet("no-lead");

    const double start = wallSeconds();
    std::vector<MemorySample> memory;
    std::unique_ptr<QTimer> sampler;
    // Once the application object exists: memory samples, and the end of the run.
    const auto watch = [&] {
        sampler = std::make_unique<QTimer>();
        QObject::connect(sampler.get(), &QTimer::timeout,
                         [&] { memory.push_back({wallSeconds() - start, statusKb("VmRSS")}); });
        sampler->start(2000);
        if (options.seconds > 0)
            QTimer::singleShot(int(options.seconds * 1000), QCoreApplication::instance(), &QCoreApplication::quit);
    };

    std::vector<FrameSample> frames;
    if (options.empty) {
        // What Qt, the rasteriser and the sound device take without the show.
        QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
        QApplication app(argc, argv);
        if (!FSOUND_Init(44100, 32, 0)) {
            std::fputs("show_harness: no audio device\n", stderr);
            return 1;
        }
        watch();
        EmptyStage stage;
        stage.showFullScreen();
        app.exec();
        sampler.reset();
    } else {
        const auto makeShow = [&options](const QString& dataDir, double, Transport* transport) {
            return std::make_unique<ProbeShow>(dataDir, transport, options);
        };
        ShowStartup::run(argc, argv, ShowStartup::Settings(), makeShow, [&](ShowStartup::Step step, Gorvak* show) {
            auto* probe = static_cast<ProbeShow*>(show);
            if (step == ShowStartup::Step::Application) {
                watch();
            } else if (step == ShowStartup::Step::Constructed) {
                probe->setFrameLead(options.lead);
                if (!probe->transport() || !probe->transport()->hasMusic())
                    std::fputs("show_harness: no music; run from the directory that holds data/\n", stderr);
            } else if (step == ShowStartup::Step::Finished) {
                frames = probe->frames();
                sampler.reset();
            }
        });
        if (frames.empty()) {
            std::fputs("show_harness: the show did not run (no audio device?)\n", stderr);
            return 1;
        }
    }

    std::printf("mode %s\n", options.empty ? "empty-stage" : options.lead ? "show" : "show, no lead");
    std::printf("seconds %.1f\n", wallSeconds() - start);
    if (options.stallMs > 0)
        std::printf("stall %d ms every %d frames\n", options.stallMs, options.stallEvery);
    if (!options.empty)
        reportClock(frames);
    std::printf("underruns %lu\n", sound::underrunCount());
    reportMemory(memory);
    std::fflush(stdout);
    return 0;
}
