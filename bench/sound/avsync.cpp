// A/V sync on a real sound server: plays tone bursts through the sound layer,
// records the server's monitor of its sink with an independent recording
// stream, and compares when each burst is heard with when the play clock
// (FSOUND_Stream_GetTime) reaches it, or, with --picture, with the pictures
// the show puts on screen.
//
//   bench_avsync [--latency-msec N] [--output pulse|sdl] [--bursts N]
//                [--picture WxH --data DIR [--no-lead]]
//
// --latency-msec asks the server for that latency in the player only (as
// PULSE_LATENCY_MSEC does); the recorder keeps its own short one. --output sdl
// plays through SDL's pulseaudio driver instead, for comparison. Needs
// PULSE_SERVER (or a default server) with the default sink's monitor as the
// default source's monitor.
//
// --picture plays the bursts as the show's music (the show's pictures from
// DIR, the bursts after the drop, where the spectrum is shown) in a WxH
// window, started the way the program starts it, and at each buffer swap
// takes the frame's time and its spectrum. It prints the picture minus the
// sound heard at the swap (the clock's part), the first frame whose spectrum
// shows a burst minus the burst heard, and the spectrum's own part: the same
// bursts analysed offline with the show's spectrum code, how far past its
// onset the 1024-sample window must reach before the burst's bar shows.
// --no-lead draws each frame for the music heard when its clock is read.
//
// Timing: the recorder stamps each chunk with the steady clock when it was
// read, minus the latency libpulse reports for the record stream; the start
// of the recording is the median over all chunks. Burst onsets are found the
// same way in the recording and in the decoded file (first sample over a
// third of the burst's level after silence), so the encoder's pre-echo cancels.
#include "BenchOptions.h"
#include "programs/ShowStartup.h"
#include "show/DataFolder.h"
#include "show/Gorvak.h"
#include "show/Transport.h"
#include "show/ShowFiles.h"
#include "sound/Mp3Decoder.h"
#include "sound/PlayClock.h"
#include "sound/SpectrumFft.h"
#include "sound/fsound.h"
#include "stage/FrameClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kFirstBurstS = 0.6;
// With --picture: after the drop (20.089 s), where the spectrum is shown.
constexpr double kPictureFirstBurstS = 21.0;
constexpr double kPictureStartS = 20.6;
constexpr double kBurstSpacingS = 0.4;
constexpr double kBurstLengthS = 0.03;
constexpr double kBurstHz = 2000.0;
// The bands a 2 kHz burst lights up (band k is at k * 44100 / 1024 Hz: 46.4).
constexpr int kBurstBandFirst = 40;
constexpr int kBurstBandLast = 53;

float burstLevel(const float* bands)
{
    return *std::max_element(bands + kBurstBandFirst, bands + kBurstBandLast + 1);
}

std::string makeTrack(int bursts, double firstBurstS)
{
    const std::string path = "/tmp/kalmorix-avsync-" + std::to_string(bursts) + "-"
        + std::to_string(static_cast<int>(firstBurstS * 1000)) + ".mp3";
    const std::string raw = path + ".raw";
    FILE* file = std::fopen(raw.c_str(), "wb");
    if (!file)
        return {};
    const int frames = static_cast<int>((firstBurstS + kBurstSpacingS * bursts + 0.5) * kRate);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double since = t - firstBurstS;
        const int burst = static_cast<int>(std::floor(since / kBurstSpacingS));
        const double in = since - burst * kBurstSpacingS;
        double v = 0.0;
        if (since >= 0 && burst < bursts && in < kBurstLengthS)
            v = 0.8 * std::sin(2 * M_PI * kBurstHz * in);
        const short s = static_cast<short>(32767 * v);
        const short pair[2] = {s, s};
        std::fwrite(pair, sizeof(short), 2, file);
    }
    std::fclose(file);
    const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 192 '" + raw
        + "' '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::remove(raw.c_str());
    return status == 0 ? path : std::string();
}

// Sample indexes where a burst starts: the level rises over `threshold`
// after at least 100 ms under it.
std::vector<int64_t> onsets(const std::vector<float>& mono, float threshold)
{
    std::vector<int64_t> found;
    int64_t quietSince = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(mono.size()); ++i) {
        if (std::fabs(mono[i]) < threshold)
            continue;
        if (i - quietSince > kRate / 10)
            found.push_back(i);
        quietSince = i;
    }
    return found;
}

std::vector<float> decodeMono(const std::string& path)
{
    Mp3Decoder decoder;
    std::vector<float> mono;
    if (!decoder.open(path.c_str()))
        return mono;
    std::vector<float> chunk(4096 * 2);
    for (;;) {
        const int got = decoder.read(chunk.data(), 4096);
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i)
            mono.push_back(0.5f * (chunk[2 * i] + chunk[2 * i + 1]));
    }
    return mono;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double at = p * (values.size() - 1);
    const size_t low = static_cast<size_t>(std::floor(at));
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (at - low);
}

struct Chunk
{
    int64_t endSample = 0; // samples recorded up to the end of this chunk
    double capturedEndNs = 0.0;
};

// Records the default sink's monitor on its own thread, each chunk stamped
// with the steady clock.
class MonitorRecorder
{
public:
    // Before the player's latency setting exists: the recorder keeps its own.
    bool open()
    {
        unsetenv("PULSE_LATENCY_MSEC");
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof(attributes));
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(5000, &spec));
        int error = 0;
        m_stream = pa_simple_new(nullptr, "kalmorix-avsync", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                 nullptr, &attributes, &error);
        if (!m_stream) {
            std::fprintf(stderr, "bench_avsync: no recording stream: %s\n", pa_strerror(error));
            return false;
        }
        m_recorded.reserve(static_cast<size_t>(kRate) * 60);
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        m_stop.store(true);
        m_thread.join();
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }

    const std::vector<float>& samples() const { return m_recorded; }

    // Steady-clock time at which recorded sample 0 was heard: the median over
    // all chunks. deviationMs: how far the chunks' stamps scatter (median).
    double startNs(double* deviationMs) const
    {
        std::vector<double> starts;
        for (const Chunk& chunk : m_chunks)
            starts.push_back(chunk.capturedEndNs - double(chunk.endSample) / kRate * 1e9);
        const double start = percentile(starts, 0.5);
        std::vector<double> spread;
        for (double s : starts)
            spread.push_back(std::fabs(s - start) / 1e6);
        *deviationMs = percentile(spread, 0.5);
        return start;
    }

private:
    void run()
    {
        std::vector<float> buffer(220);
        int error = 0;
        while (!m_stop.load()) {
            if (pa_simple_read(m_stream, buffer.data(), buffer.size() * sizeof(float), &error) < 0)
                break;
            const double now = static_cast<double>(PlayClock::nowNs());
            const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
            m_recorded.insert(m_recorded.end(), buffer.begin(), buffer.end());
            m_chunks.push_back({static_cast<int64_t>(m_recorded.size()), now - static_cast<double>(latency) * 1000.0});
        }
    }

    pa_simple* m_stream = nullptr;
    std::vector<float> m_recorded;
    std::vector<Chunk> m_chunks;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void setPlayerEnvironment(int latencyMs, const std::string& output)
{
    if (latencyMs > 0)
        setenv("PULSE_LATENCY_MSEC", std::to_string(latencyMs).c_str(), 1);
    if (output == "sdl")
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

std::string latencyName(int latencyMs)
{
    return latencyMs > 0 ? std::to_string(latencyMs) + " ms" : std::string("default");
}

// The clock alone: when FSOUND_Stream_GetTime first reaches each burst, in
// steady-clock ns; empty without a sound output.
std::vector<double> clockReaches(const std::string& track, const std::vector<int64_t>& trackOnsets)
{
    if (!FSOUND_Init(44100, 32, 0)) {
        std::fprintf(stderr, "bench_avsync: no sound output\n");
        return {};
    }
    FSOUND_STREAM* stream = FSOUND_Stream_Open(track.c_str(), 0, 0, 0);
    std::atomic<bool> ended{false};
    FSOUND_Stream_SetEndCallback(
        stream, [](FSOUND_STREAM*, void*, int, void* flag) -> signed char {
            static_cast<std::atomic<bool>*>(flag)->store(true);
            return 0;
        },
        &ended);
    FSOUND_Stream_Play(-1, stream);

    std::vector<double> reachesNs(trackOnsets.size(), -1.0);
    size_t next = 0;
    while (!ended.load()) {
        const int64_t before = PlayClock::nowNs();
        const int ms = FSOUND_Stream_GetTime(stream);
        const int64_t after = PlayClock::nowNs();
        while (next < trackOnsets.size() && ms * int64_t(kRate) >= trackOnsets[next] * 1000) {
            // The clock reads whole ms, so it stands at ms + 0.5 on average
            // and ran at real-time pace since it passed the onset.
            const double onsetMs = double(trackOnsets[next]) * 1000.0 / kRate;
            reachesNs[next] = 0.5 * double(before + after) - (ms + 0.5 - onsetMs) * 1e6;
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return reachesNs;
}

// One buffer swap of the show: when, the time of the frame swapped, and the
// level of the burst's bands in the spectrum that frame drew.
struct Swap
{
    double atNs = 0.0;
    double frameTime = 0.0;
    float level = 0.0f;
    // When that frame read its clock, and the show's measured lead then.
    double readNs = 0.0;
    double lead = 0.0;
};

class PictureProbe : public Gorvak
{
public:
    PictureProbe(const QString& dataDir, double start, Transport* transport)
        : Gorvak(dataDir, start, transport)
    {
        m_swaps.reserve(1 << 16);
        connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
            m_swaps.push_back(
                {double(PlayClock::nowNs()), m_drawnTime, m_drawnLevel, m_readNs, frameLead().measuredLead()});
        });
    }

    // The array FSOUND_DSP_GetSpectrum() fills, which the spectrum node draws.
    void setSpectrum(const float* bands) { m_spectrum = bands; }
    const std::vector<Swap>& swaps() const { return m_swaps; }

    void advanceFrame() override
    {
        m_readNs = double(PlayClock::nowNs());
        Gorvak::advanceFrame();
    }

protected:
    void paintGL() override
    {
        Gorvak::paintGL();
        m_drawnTime = frameTime();
        m_drawnLevel = m_spectrum ? burstLevel(m_spectrum) : 0.0f;
    }

private:
    const float* m_spectrum = nullptr;
    double m_readNs = 0.0;
    double m_drawnTime = 0.0;
    float m_drawnLevel = 0.0f;
    std::vector<Swap> m_swaps;
};

// The show's pictures from dataDir with the track as its music.
bool makeDataDir(const QTemporaryDir& dir, const QString& dataDir, const std::string& track)
{
    const QDir source(dataDir);
    const QStringList files = source.entryList(QDir::Files);
    if (!dir.isValid() || !files.contains(QStringLiteral("bg.jpg")))
        return false;
    for (const QString& name : files) {
        if (name != QLatin1String(ShowFiles::kMusic) && !QFile::link(source.absoluteFilePath(name), dir.filePath(name)))
            return false;
    }
    return QFile::link(QString::fromStdString(track), dir.filePath(QLatin1String(ShowFiles::kMusic)));
}

// Plays the show on the track in a window of `size`; the swaps, empty when it
// did not run.
std::vector<Swap> showSwaps(const char* program, const QString& dataDir, QSize size, bool lead)
{
    ShowStartup::Settings settings;
    settings.dataDir = dataDir;
    settings.start = kPictureStartS;
    settings.windowSize = size;
    settings.windowed = true;
    const float* spectrum = nullptr;
    std::vector<Swap> swaps;
    const auto makeShow = [](const QString& dir, double start, Transport* transport) {
        return std::make_unique<PictureProbe>(dir, start, transport);
    };
    int argc = 1;
    char* argv[] = {const_cast<char*>(program), nullptr};
    ShowStartup::run(argc, argv, settings, makeShow, [&](ShowStartup::Step step, Gorvak* show) {
        auto* probe = static_cast<PictureProbe*>(show);
        if (step == ShowStartup::Step::Sound) {
            spectrum = FSOUND_DSP_GetSpectrum();
        } else if (step == ShowStartup::Step::Constructed) {
            probe->setFrameLead(lead);
            probe->setSpectrum(spectrum);
        } else if (step == ShowStartup::Step::Shown) {
            // The music's end quits 2 s after it; this only guards a run that hangs.
            QTimer::singleShot(120000, QCoreApplication::instance(), &QCoreApplication::quit);
        } else if (step == ShowStartup::Step::Finished) {
            swaps = probe->swaps();
        }
    });
    return swaps;
}

// The spectrum's own part, offline: for each burst, how far past its onset
// the analysis window must end before the burst's bands reach `threshold`.
// The threshold is a third of the bursts' median peak level.
std::vector<double> analysisDelaysMs(const std::vector<float>& mono, const std::vector<int64_t>& trackOnsets,
                                     float* threshold)
{
    SpectrumFft fft;
    std::vector<float> bands(SpectrumFft::kBands);
    const auto levelBefore = [&](int64_t end) {
        std::vector<float> window(SpectrumFft::kSize, 0.0f);
        for (int i = 0; i < SpectrumFft::kSize; ++i) {
            const int64_t at = end - SpectrumFft::kSize + i;
            if (at >= 0 && at < static_cast<int64_t>(mono.size()))
                window[size_t(i)] = mono[size_t(at)];
        }
        fft.compute(window.data(), bands.data());
        return burstLevel(bands.data());
    };
    const int64_t burstFrames = static_cast<int64_t>(kBurstLengthS * kRate);
    std::vector<double> peaks;
    for (int64_t onset : trackOnsets) {
        float peak = 0.0f;
        for (int64_t end = onset; end <= onset + burstFrames + SpectrumFft::kSize; end += 16)
            peak = std::max(peak, levelBefore(end));
        peaks.push_back(peak);
    }
    *threshold = static_cast<float>(percentile(peaks, 0.5) / 3.0);
    std::vector<double> delays;
    for (int64_t onset : trackOnsets) {
        int64_t end = onset - SpectrumFft::kSize / 2;
        while (end < onset + burstFrames + SpectrumFft::kSize && levelBefore(end) < *threshold)
            end += 4;
        delays.push_back(double(end - onset) * 1000.0 / kRate);
    }
    return delays;
}

void printSpread(const char* what, const std::vector<double>& values)
{
    std::printf("%s: median %+.1f ms, 5-95 %% %+.1f .. %+.1f ms (spread %.1f ms)", what, percentile(values, 0.5),
                percentile(values, 0.05), percentile(values, 0.95), percentile(values, 0.95) - percentile(values, 0.05));
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options(argc, argv, {"latency-msec", "output", "bursts", "picture", "data"}, {"no-lead"});
    const int latencyMs = options.whole("latency-msec", 0, 0);
    const int bursts = options.whole("bursts", 25);
    const std::string output = options.text("output", QStringLiteral("pulse")).toStdString();
    QSize picture;
    if (options.isSet("picture")) {
        const QStringList sides = options.text("picture").split(QLatin1Char('x'));
        picture = QSize(sides.value(0).toInt(), sides.value(1).toInt());
    }
    const QString dataDir = options.text("data");
    const bool lead = !options.isSet("no-lead");
    const bool pictureMode = !picture.isEmpty();
    if (pictureMode && dataDir.isEmpty()) {
        std::fprintf(stderr, "bench_avsync: --picture needs --data DIR (the show's data folder)\n");
        return 1;
    }
    const std::string track = makeTrack(bursts, pictureMode ? kPictureFirstBurstS : kFirstBurstS);
    if (track.empty()) {
        std::fprintf(stderr, "bench_avsync: cannot make the track (is lame installed?)\n");
        return 1;
    }
    const std::vector<float> trackMono = decodeMono(track);
    const std::vector<int64_t> trackOnsets = onsets(trackMono, 0.8f / 3);
    if (static_cast<int>(trackOnsets.size()) != bursts) {
        std::fprintf(stderr, "bench_avsync: %zu bursts found in the decoded track\n", trackOnsets.size());
        return 1;
    }
    QTemporaryDir showData;
    if (pictureMode && !makeDataDir(showData, dataDir, track)) {
        std::fprintf(stderr, "bench_avsync: cannot make a data folder from %s\n", qPrintable(dataDir));
        return 1;
    }

    MonitorRecorder recorder;
    if (!recorder.open())
        return 1;
    setPlayerEnvironment(latencyMs, output);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> reachesNs;
    std::vector<Swap> swaps;
    if (pictureMode)
        swaps = showSwaps(argv[0], showData.path(), picture, lead);
    else
        reachesNs = clockReaches(track, trackOnsets);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    recorder.stop();
    if (pictureMode ? swaps.empty() : reachesNs.empty())
        return 1;

    double deviationMs = 0.0;
    const double startNs = recorder.startNs(&deviationMs);
    const std::vector<int64_t> heard = onsets(recorder.samples(), 0.8f / 3);
    if (heard.size() != trackOnsets.size()) {
        std::fprintf(stderr, "bench_avsync: %zu of %zu bursts heard\n", heard.size(), trackOnsets.size());
        return 1;
    }
    std::vector<double> heardNs;
    for (int64_t sample : heard)
        heardNs.push_back(startNs + double(sample) / kRate * 1e9);

    if (!pictureMode) {
        std::vector<double> differences;
        for (size_t k = 0; k < heardNs.size(); ++k)
            differences.push_back((reachesNs[k] - heardNs[k]) / 1e6);
        std::printf("output %s, latency %s: ", output.c_str(), latencyName(latencyMs).c_str());
        printSpread(("clock minus sound over " + std::to_string(differences.size()) + " bursts").c_str(), differences);
        std::printf("; recorder timing: median deviation %.2f ms\n", deviationMs);
        return 0;
    }

    // The clock's part: at each swap during the bursts, the frame's time
    // against the music heard then (the latest burst heard, on at real-time pace).
    std::vector<double> atSwap;
    std::vector<double> intervals;
    std::vector<double> readToSwap;
    std::vector<double> leads;
    for (size_t j = 0; j < swaps.size(); ++j) {
        if (swaps[j].atNs < heardNs.front() || swaps[j].atNs > heardNs.back() + kBurstSpacingS * 1e9)
            continue;
        if (j > 0)
            intervals.push_back((swaps[j].atNs - swaps[j - 1].atNs) / 1e6);
        readToSwap.push_back((swaps[j].atNs - swaps[j].readNs) / 1e6);
        leads.push_back(swaps[j].lead * 1e3);
        const size_t k = size_t(std::upper_bound(heardNs.begin(), heardNs.end(), swaps[j].atNs) - heardNs.begin()) - 1;
        const double heardS = double(trackOnsets[k]) / kRate + (swaps[j].atNs - heardNs[k]) / 1e9;
        atSwap.push_back((swaps[j].frameTime - heardS) * 1e3);
    }
    // What a viewer sees: the first frame whose spectrum shows each burst,
    // on screen, against the burst heard.
    float threshold = 0.0f;
    const std::vector<double> analysis = analysisDelaysMs(trackMono, trackOnsets, &threshold);
    std::vector<double> shown;
    for (size_t k = 0; k < trackOnsets.size(); ++k) {
        const double onsetS = double(trackOnsets[k]) / kRate;
        for (const Swap& swap : swaps) {
            if (swap.frameTime >= onsetS - 0.05 && swap.frameTime < onsetS + kBurstSpacingS - 0.05
                && swap.level >= threshold) {
                shown.push_back((swap.atNs - heardNs[k]) / 1e6);
                break;
            }
        }
    }
    if (atSwap.empty()) {
        std::fprintf(stderr, "bench_avsync: no frame was swapped while the bursts played\n");
        return 1;
    }
    std::printf("picture %dx%d, output %s, latency %s, lead %s: frame %.1f ms, clock read to swap %.1f ms, "
                "measured lead %.1f ms (medians)\n",
                picture.width(), picture.height(), output.c_str(), latencyName(latencyMs).c_str(), lead ? "on" : "off",
                percentile(intervals, 0.5), percentile(readToSwap, 0.5), percentile(leads, 0.5));
    printSpread(("  picture minus sound at the swap over " + std::to_string(atSwap.size()) + " frames").c_str(), atSwap);
    std::printf("\n");
    if (shown.empty())
        std::printf("  no frame showed a burst");
    else
        printSpread(("  first frame showing a burst minus the burst heard, " + std::to_string(shown.size()) + " of "
                     + std::to_string(trackOnsets.size()) + " bursts")
                        .c_str(),
                    shown);
    std::printf("\n");
    printSpread("  of which the spectrum's analysis (offline, same bursts)", analysis);
    std::printf(", and waiting for the next frame about half a frame; recorder timing: median deviation %.2f ms\n",
                deviationMs);
    return 0;
}
