// What every output does while its device is away (the sink removed, the
// server gone, the device unplugged): the stream's clock runs on by the wall
// clock from the frame heard last, without a cap, so the picture plays on and
// the end comes on time; and the stream is taken, unheard, at the clock's
// pace, so decoding, the spectrum and the end go on as if it played. The
// output only says when the device goes and comes back, and where the stream
// moves meanwhile.
//
// Threads: the flag is read by any thread (the output's real-time callback,
// the service's status). Everything else runs on a thread of the output's
// own or the GUI thread, holding the output's lock (the one its real-time
// side runs under, and for SDL the device's mutex too), as the output's own
// calls into the stream do.
#pragma once

#include "sound/Mp3Decoder.h"

#include <atomic>
#include <cstdint>

class SoundStream;

class AwayClock
{
public:
    // Any thread: the device is away.
    bool isAway() const { return m_away.load(std::memory_order_acquire); }

    // The device went: from now on the clock of `stream` (null: none plays)
    // runs on by the wall clock from the frame heard now.
    void gone(SoundStream* stream);
    // While away, at each step of the output's own thread: the stream is
    // taken up to the clock's frame.
    void follow(SoundStream* stream);
    // The device is back: the stream is taken up to the clock's frame, and
    // from here on the output's reports move the clock.
    void back(SoundStream* stream);

    // The stream moved to `frame` (a play, a seek). While away its clock runs
    // free from there; false when the device is there, and the output's own
    // report places the frame.
    bool moved(SoundStream* stream, int64_t frame);
    // Before the stream's pause flag changes to `paused`: while away, its
    // clock stops or runs on from the frame heard now. Nothing otherwise.
    void pausing(SoundStream* stream, bool paused);

    // The frame `stream` is heard at now by its latest report and the wall
    // clock; the frames handed out before it has any report.
    static int64_t heardNow(const SoundStream& stream);
    // The stream taken, unheard, up to `frame` (or its end).
    void drainTo(SoundStream* stream, int64_t frame);

private:
    // While away: a report without a cap, from `frame`.
    static void runFree(SoundStream* stream, int64_t frame, bool running);

    std::atomic<bool> m_away{false};
    static constexpr int kDrainFrames = 4096;
    float m_drain[kDrainFrames * Mp3Decoder::kChannels] = {};
};
