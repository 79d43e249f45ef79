// The interface every sound output offers the FSOUND_ functions: one stream
// played at 44100 Hz stereo float, paused and moved on request. The output
// pulls frames from the stream on its own thread and publishes timing reports
// into the stream's clock.
//
// Lifecycle: made once by FSOUND_Init and never freed, because the output's
// thread calls into it until the process ends.
#pragma once

#include "sound/AwayClock.h"

#include <cstdint>

class SoundStream;

class SoundOutput
{
public:
    virtual ~SoundOutput() = default;

    // "pulse" or "sdl".
    virtual const char* name() const = 0;

    // GUI thread: plays `stream` from its current position on.
    virtual void play(SoundStream* stream) = 0;

    // GUI thread: moves the stream being played to `frame`; what was queued
    // for the old position is dropped. Returns the frame it moved to, or -1
    // (nothing changed) when the stream cannot seek.
    virtual int64_t seek(SoundStream* stream, int64_t frame) = 0;

    // GUI thread: stops or resumes the sound; the stream's clock follows.
    virtual void setPaused(SoundStream* stream, bool paused) = 0;

    // Any thread: writes that found the stream's ring short while it played.
    virtual unsigned long underruns() const = 0;

    // Any thread but the output's: takes the lock the output's thread runs
    // under, so that thread waits as it does while the GUI thread is inside
    // a call above; for measuring how long it is kept waiting.
    virtual void lockOutput() = 0;
    virtual void unlockOutput() = 0;

    // Any thread: the device is away (the sink removed, the server gone, the
    // device unplugged): nothing is heard, and the clock runs on by the wall
    // clock until it is back.
    bool isAway() const { return m_awayClock.isAway(); }

protected:
    // Told by the output's own threads where the device goes and comes back,
    // and by its calls where the stream moves meanwhile.
    AwayClock m_awayClock;
};
