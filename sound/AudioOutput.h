// The SDL audio device: plays the current stream at 44100 Hz stereo float and
// keeps a short history of what it handed out for the spectrum.
//
// Lifecycle: made once by FSOUND_Init and never freed or closed, because SDL's
// device thread calls back into it until the process ends.
#pragma once

#include "PlayClock.h"

#include <atomic>
#include <cstdint>

class SoundStream;

class AudioOutput
{
public:
    static constexpr int kHistoryFrames = 8192;

    // Null when SDL's audio subsystem or an output device cannot be opened.
    static AudioOutput* open();

    // GUI thread: the device plays `stream` from its start from the next callback on.
    void play(SoundStream* stream);

    // Any thread: callbacks that found the ring short while a stream played.
    unsigned long underruns() const { return m_underruns.load(std::memory_order_relaxed); }

    // Copies the mono mix of the `count` frames heard last (count <= 4096) into
    // out, zeros where nothing was played. False if the history moved on while
    // copying (the caller was descheduled for ~180 ms); out is then unusable.
    bool copyHeard(float* out, int count, int64_t nowNs) const;

    int bufferFrames() const { return m_bufferFrames; }

private:
    AudioOutput() = default;
    static void callback(void* self, unsigned char* bytes, int length);
    void fill(float* out, int frames);

    unsigned int m_device = 0;
    int m_bufferFrames = 0;
    std::atomic<SoundStream*> m_current{nullptr};
    std::atomic<unsigned long> m_underruns{0};

    // Device frames handed out so far; device callback only.
    int64_t m_deviceFrames = 0;
    // Mono history indexed by device frame. Atomic (relaxed) because a reader
    // may copy a slot while the callback fills a later one; the clock below
    // is published after the history, so a reader who sees a buffer in the
    // clock also sees its samples.
    std::atomic<float> m_history[kHistoryFrames] = {};
    PlayClock m_deviceClock;
};
