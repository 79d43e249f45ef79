// The SDL audio device as a sound output: SDL's callback pulls the stream and
// reports the buffer it hands out as the one heard from now on. Used where no
// PulseAudio-compatible server answers, and when SDL_AUDIODRIVER names a driver.
//
// The device is kept: a thread of the output's own watches it, and when it
// is lost (unplugged, its sink removed) the clock runs on by the wall clock
// while that thread takes the stream at the clock's pace; when a device of
// that name is listed again, or for SDL's default when a default device
// opens again, it plays on there from the clock's frame.
#pragma once

#include "sound/SoundOutput.h"

#include <atomic>
#include <cstdint>
#include <mutex>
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
    // The device named m_deviceName (SDL's default when empty), paused; 0
    // when it cannot be opened.
    unsigned int openDevice();
    static void callback(void* self, unsigned char* bytes, int length);
    void fill(float* out, int frames);

    // The watcher thread: follows the device's loss and return.
    static void* watchMain(void* self);
    void watch();
    // The named device is listed; always true for SDL's default.
    bool deviceListed() const;
    // "the device 'hdmi'", "the default device".
    std::string deviceLabel() const;

    std::string m_deviceName;
    // Guards m_device against the watcher's reopening: held by the GUI
    // thread's calls and the watcher, never by the callback.
    std::mutex m_deviceMutex;
    unsigned int m_device = 0;
    std::atomic<SoundStream*> m_current{nullptr};
    std::atomic<unsigned long> m_underruns{0};
    // While the device is lost (m_awayClock) the callback, which SDL may go
    // on calling at the device's pace into nothing, leaves the stream alone.
    bool m_lossSaid = false;
    // The watcher's steps since the device was opened again, counted up to
    // half a second.
    int m_stepsBack = 0;
};
