// The SDL audio device as a sound output: SDL's callback pulls the stream and
// reports the buffer it hands out as the one heard from now on. Used where no
// PulseAudio-compatible server answers, and when SDL_AUDIODRIVER names a driver.
#pragma once

#include "sound/SoundOutput.h"

#include <atomic>
#include <string>
#include <vector>

class SdlOutput : public SoundOutput
{
public:
    // Null when SDL's audio subsystem or an output device cannot be opened.
    // Opens the device named `device`, or SDL's default when it is null.
    static SdlOutput* open(const char* device = nullptr);
    // The names of SDL's output devices, into `names`; false when SDL's audio
    // subsystem cannot start.
    static bool listDevices(std::vector<std::string>* names);

    const char* name() const override { return "sdl"; }
    void play(SoundStream* stream) override;
    int64_t seek(SoundStream* stream, int64_t frame) override;
    void setPaused(SoundStream* stream, bool paused) override;
    unsigned long underruns() const override { return m_underruns.load(std::memory_order_relaxed); }
    void lockOutput() override;
    void unlockOutput() override;

private:
    SdlOutput() = default;
    static void callback(void* self, unsigned char* bytes, int length);
    void fill(float* out, int frames);

    unsigned int m_device = 0;
    std::atomic<SoundStream*> m_current{nullptr};
    std::atomic<unsigned long> m_underruns{0};
};
