// A/V sync on a real sound server: plays tone bursts through the sound layer,
// records the server's monitor of its sink with an independent recording
// stream, and compares when each burst is heard with when the play clock
// (FSOUND_Stream_GetTime, what the picture follows) reaches it.
//
//   bench_avsync [--latency-msec N] [--output pulse|sdl] [--bursts N]
//
// --latency-msec asks the server for that latency in the player only (as
// PULSE_LATENCY_MSEC does); the recorder keeps its own short one. --output sdl
// plays through SDL's pulseaudio driver instead, for comparison. Needs
// PULSE_SERVER (or a default server) with the default sink's monitor as the
// default source's monitor.
//
// Timing: the recorder stamps each chunk with the steady clock when it was
// read, minus the latency libpulse reports for the record stream; the start
// of the recording is the median over all chunks. Burst onsets are found the
// same way in the recording and in the decoded file (first sample over a
// third of the burst's level after silence), so the encoder's pre-echo cancels.
#include "sound/Mp3Decoder.h"
#include "sound/PlayClock.h"
#include "sound/fsound.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kFirstBurstS = 0.6;
constexpr double kBurstSpacingS = 0.4;
constexpr double kBurstLengthS = 0.03;

std::string makeTrack(int bursts)
{
    const std::string path = "/tmp/kalmorix-avsync-" + std::to_string(bursts) + ".mp3";
    const std::string raw = path + ".raw";
    FILE* file = std::fopen(raw.c_str(), "wb");
    if (!file)
        return {};
    const int frames = static_cast<int>((kFirstBurstS + kBurstSpacingS * bursts + 0.5) * kRate);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double since = t - kFirstBurstS;
        const int burst = static_cast<int>(std::floor(since / kBurstSpacingS));
        const double in = since - burst * kBurstSpacingS;
        double v = 0.0;
        if (since >= 0 && burst < bursts && in < kBurstLengthS)
            v = 0.8 * std::sin(2 * M_PI * 2000.0 * in);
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

} // namespace

int main(int argc, char** argv)
{
    int latencyMs = 0;
    int bursts = 25;
    std::string output = "pulse";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--latency-msec"))
            latencyMs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--output"))
            output = argv[i + 1];
        else if (!std::strcmp(argv[i], "--bursts"))
            bursts = std::atoi(argv[i + 1]);
    }
    const std::string track = makeTrack(bursts);
    if (track.empty()) {
        std::fprintf(stderr, "bench_avsync: cannot make the track (is lame installed?)\n");
        return 1;
    }
    const std::vector<int64_t> trackOnsets = onsets(decodeMono(track), 0.8f / 3);
    if (static_cast<int>(trackOnsets.size()) != bursts) {
        std::fprintf(stderr, "bench_avsync: %zu bursts found in the decoded track\n", trackOnsets.size());
        return 1;
    }

    // The recorder first, before the player's latency setting exists.
    unsetenv("PULSE_LATENCY_MSEC");
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof(attributes));
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(5000, &spec));
    int error = 0;
    pa_simple* recorder = pa_simple_new(nullptr, "kalmorix-avsync", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                        "monitor", &spec, nullptr, &attributes, &error);
    if (!recorder) {
        std::fprintf(stderr, "bench_avsync: no recording stream: %s\n", pa_strerror(error));
        return 1;
    }
    std::vector<float> recorded;
    recorded.reserve(static_cast<size_t>(kRate) * 30);
    std::vector<Chunk> chunks;
    std::atomic<bool> stop{false};
    std::thread recording([&] {
        std::vector<float> buffer(220);
        while (!stop.load()) {
            if (pa_simple_read(recorder, buffer.data(), buffer.size() * sizeof(float), &error) < 0)
                break;
            const double now = static_cast<double>(PlayClock::nowNs());
            const pa_usec_t latency = pa_simple_get_latency(recorder, &error);
            recorded.insert(recorded.end(), buffer.begin(), buffer.end());
            chunks.push_back({static_cast<int64_t>(recorded.size()), now - static_cast<double>(latency) * 1000.0});
        }
    });

    if (latencyMs > 0)
        setenv("PULSE_LATENCY_MSEC", std::to_string(latencyMs).c_str(), 1);
    if (output == "sdl")
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!FSOUND_Init(44100, 32, 0)) {
        std::fprintf(stderr, "bench_avsync: no sound output\n");
        return 1;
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

    // The picture's view: when the clock first reaches each burst.
    std::vector<double> clockReachesNs(trackOnsets.size(), -1.0);
    size_t next = 0;
    while (!ended.load()) {
        const int64_t before = PlayClock::nowNs();
        const int ms = FSOUND_Stream_GetTime(stream);
        const int64_t after = PlayClock::nowNs();
        while (next < trackOnsets.size() && ms * int64_t(kRate) >= trackOnsets[next] * 1000) {
            // The clock reads whole ms, so it stands at ms + 0.5 on average
            // and ran at real-time pace since it passed the onset.
            const double onsetMs = double(trackOnsets[next]) * 1000.0 / kRate;
            clockReachesNs[next] = 0.5 * double(before + after) - (ms + 0.5 - onsetMs) * 1e6;
            ++next;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop.store(true);
    recording.join();
    pa_simple_free(recorder);

    std::vector<double> starts;
    for (const Chunk& chunk : chunks)
        starts.push_back(chunk.capturedEndNs - double(chunk.endSample) / kRate * 1e9);
    const double startNs = percentile(starts, 0.5);
    std::vector<double> spread;
    for (double s : starts)
        spread.push_back(std::fabs(s - startNs) / 1e6);
    const std::vector<int64_t> heard = onsets(recorded, 0.8f / 3);
    if (heard.size() != trackOnsets.size()) {
        std::fprintf(stderr, "bench_avsync: %zu of %zu bursts heard\n", heard.size(), trackOnsets.size());
        return 1;
    }
    std::vector<double> differences;
    for (size_t k = 0; k < heard.size(); ++k) {
        const double heardNs = startNs + double(heard[k]) / kRate * 1e9;
        differences.push_back((clockReachesNs[k] - heardNs) / 1e6);
    }
    std::printf("output %s, latency %s: clock minus sound over %zu bursts: median %+.1f ms, 5-95 %% %+.1f .. %+.1f ms "
                "(spread %.1f ms); recorder timing: median deviation %.2f ms\n",
                output.c_str(), latencyMs > 0 ? (std::to_string(latencyMs) + " ms").c_str() : "default",
                differences.size(), percentile(differences, 0.5), percentile(differences, 0.05),
                percentile(differences, 0.95), percentile(differences, 0.95) - percentile(differences, 0.05),
                percentile(spread, 0.5));
    return 0;
}
