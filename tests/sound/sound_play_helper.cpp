// Helper process for SoundOutputReturnTest: plays one file through the sound
// layer in a process of its own (the output is chosen once per process), on
// the output named or the default one, and answers one line per command read
// from standard input until it ends:
//   time   the clock, FSOUND_Stream_GetTime, in ms
//   ends   how many times the end callback came
//   seek N FSOUND_Stream_SetTime to N ms; its result
//   follow N  the music on a clock that is at N ms now; 1
//   clock  under a clock: the placements so far and the clock minus the
//          music heard, in ms
// It prints "playing <output>" once it plays; what the sound layer says goes
// to standard error, for the test to read.
//   sound_play_helper FILE [OUTPUT]
#include "sound/ClockFollowing.h"
#include "sound/SoundSeams.h"
#include "sound/fsound.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> s_ends{0};

signed char countEnd(FSOUND_STREAM*, void*, int, void*)
{
    s_ends.fetch_add(1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (argc > 2) {
        bool chosen = false;
        for (int id = 0; id < FSOUND_GetNumDrivers() && !chosen; ++id)
            chosen = std::strcmp(FSOUND_GetDriverName(id), argv[2]) == 0 && FSOUND_SetDriver(id);
        if (!chosen) {
            std::printf("no output %s\n", argv[2]);
            return 3;
        }
    }
    if (!FSOUND_Init(44100, 32, 0))
        return 4;
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(argv[1], 0, 0, 0);
    if (!stream)
        return 5;
    FSOUND_Stream_SetEndCallback(stream, countEnd, nullptr);
    if (FSOUND_Stream_Play(-1, stream) < 0)
        return 6;
    std::printf("playing %s\n", sound::outputName());
    std::fflush(stdout);
    int64_t anchorNs = 0;
    double anchorMs = 0.0;
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "time\n") == 0)
            std::printf("%d\n", FSOUND_Stream_GetTime(stream));
        else if (std::strcmp(line, "ends\n") == 0)
            std::printf("%d\n", s_ends.load());
        else if (std::strncmp(line, "seek ", 5) == 0)
            std::printf("%d\n", FSOUND_Stream_SetTime(stream, std::atoi(line + 5)));
        else if (std::strncmp(line, "follow ", 7) == 0) {
            anchorNs = sound::steadyNowNs();
            anchorMs = std::atof(line + 7);
            sound::followClock(stream, anchorNs, anchorMs * 0.001, 0.0);
            std::printf("1\n");
        } else if (std::strcmp(line, "clock\n") == 0) {
            const int heard = FSOUND_Stream_GetTime(stream);
            const double clock = anchorMs + double(sound::steadyNowNs() - anchorNs) * 1e-6;
            std::printf("%u %.1f\n", sound::clockFollowing(stream).placements, clock - heard);
        } else
            std::printf("?\n");
        std::fflush(stdout);
    }
    return 0;
}
