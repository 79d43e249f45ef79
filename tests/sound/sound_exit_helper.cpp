// Helper process for SoundTest: things that can only be seen from outside a
// process. Modes:
//   exit <mp3>  plays the file and returns from main while the end callback
//               sleeps for 60 s; the process must end at once and cleanly
//               (the test waits far less than that sleep).
//   sigint      starts the sound layer and raises SIGINT; the process must
//               die of it (SDL must not have swallowed the signal).
#include "sound/fsound.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

std::atomic<bool> s_callbackEntered{false};

signed char sleepyEnd(FSOUND_STREAM*, void*, int, void*)
{
    s_callbackEntered.store(true);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (!FSOUND_Init(44100, 32, 0))
        return 3;
    if (std::strcmp(argv[1], "sigint") == 0) {
        std::raise(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return 4;
    }
    if (std::strcmp(argv[1], "exit") != 0 || argc < 3)
        return 2;
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(argv[2], 0, 0, 0);
    if (!stream)
        return 5;
    FSOUND_Stream_SetEndCallback(stream, sleepyEnd, nullptr);
    FSOUND_Stream_Play(-1, stream);
    for (int i = 0; i < 500 && !s_callbackEntered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!s_callbackEntered.load())
        return 6;
    // The device keeps playing and the spectrum keeps working meanwhile.
    FSOUND_DSP_GetSpectrum();
    std::printf("returning from main\n");
    return 0;
}
