// Sound layer micro-benchmarks: MP3 decoding with conversion (reported as
// times real time) and FSOUND_DSP_GetSpectrum's cost per call while playing.
#include "sound/Mp3Decoder.h"
#include "sound/fsound.h"
#include "BenchTrack.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

void decodeTrack(benchmark::State& state)
{
    const std::string path = benchTrack(60);
    if (path.empty()) {
        state.SkipWithError("lame could not make the track");
        return;
    }
    std::vector<float> buffer(4096 * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        Mp3Decoder decoder;
        if (!decoder.open(path.c_str())) {
            state.SkipWithError("cannot open the track");
            return;
        }
        int got;
        while ((got = decoder.read(buffer.data(), 4096)) > 0)
            frames += got;
        benchmark::DoNotOptimize(buffer.data());
    }
    // Seconds of audio per second of decoding, i.e. times real time.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(decodeTrack)->Unit(benchmark::kMillisecond);

void getSpectrumWhilePlaying(benchmark::State& state)
{
    // SDL's dummy driver unless the caller chose a driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static FSOUND_STREAM* stream = nullptr;
    if (!stream) {
        if (!FSOUND_Init(44100, 32, 0)) {
            state.SkipWithError("no audio device");
            return;
        }
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
        const std::string path = benchTrack(60);
        stream = FSOUND_Stream_Open(path.c_str(), 0, 0, 0);
        if (!stream) {
            state.SkipWithError("cannot open the track");
            return;
        }
        FSOUND_Stream_Play(-1, stream);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FSOUND_DSP_GetSpectrum());
}
BENCHMARK(getSpectrumWhilePlaying)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
