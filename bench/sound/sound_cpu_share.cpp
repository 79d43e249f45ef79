// Plays an MP3 for N seconds (default 10) and prints the process's CPU time
// (user + system, from getrusage) as a share of the playback time, with the
// device callbacks' underruns. The GUI thread only sleeps and reads the clock
// and the spectrum once per 16 ms, as the show does, so what is measured is
// the audio path: device thread, decoder thread and the per-frame calls.
//   sound_cpu_share [seconds] [file.mp3]
#include "BenchOptions.h"
#include "sound/SoundSeams.h"
#include "sound/fsound.h"
#include "BenchTrack.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

} // namespace

int main(int argc, char** argv)
{
    // sound_cpu_share [SECONDS [TRACK]]
    const QStringList positional = BenchOptions(argc, argv, {}).positional();
    const int seconds = positional.isEmpty() ? 10 : positional[0].toInt();
    const std::string path = positional.size() > 1 ? positional[1].toStdString() : benchTrack(seconds + 5);
    if (path.empty() || !FSOUND_Init(44100, 32, 0)) {
        std::fprintf(stderr, "sound_cpu_share: no track or no audio device\n");
        return 1;
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(path.c_str(), 0, 0, 0);
    if (!stream) {
        std::fprintf(stderr, "sound_cpu_share: cannot open %s\n", path.c_str());
        return 1;
    }
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    FSOUND_Stream_Play(-1, stream);
    int frames = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        FSOUND_Stream_GetTime(stream);
        FSOUND_DSP_GetSpectrum();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("played %.2f s (clock %d ms), %d frames, CPU %.3f s = %.2f %% of one core, underruns %lu\n", wall,
                FSOUND_Stream_GetTime(stream), frames, cpu, 100.0 * cpu / wall, sound::underrunCount());
    return 0;
}
