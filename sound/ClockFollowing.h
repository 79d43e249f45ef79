// Music held on a clock outside the sound (the synchronised system clock of
// --sync): the output places each frame so that it is heard at the clock's
// moment for it, the output's latency taken into account, and holds it there
// by playing a little faster or slower (at most 0.1 % off), never by
// dropping or repeating frames; an error over 50 ms is a jump.
#pragma once

#include "sound/StreamCallback.h"

#include <cstdint>

namespace sound {

// The steady clock the sound layer times everything by, in nanoseconds.
int64_t steadyNowNs();

// GUI thread: at steady time `steadyNs` the music of `stream` belongs at
// `seconds`, running on in real time; with `loopSeconds` > 0 it runs round
// after that many seconds. Given again at each reading of the clock.
void followClock(FSOUND_STREAM* stream, int64_t steadyNs, double seconds, double loopSeconds);

struct ClockFollowing
{
    bool active = false;
    // Jumps onto the clock: the first placement, a seek, an output change,
    // an error over 50 ms.
    unsigned placements = 0;
    // Music frames a frame heard, now.
    double rate = 1.0;
    // The music's lead on the clock at the last write, in seconds.
    double errorSeconds = 0.0;
};
// Any thread.
ClockFollowing clockFollowing(FSOUND_STREAM* stream);

} // namespace sound
