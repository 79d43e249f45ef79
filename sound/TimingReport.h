// What an output knows about the heard position of its stream at one moment.
// Positions are frames of the stream (44100 per second from its start).
#pragma once

#include <cstdint>

struct TimingReport
{
    int64_t stampNs = 0;       // steady_clock time the report is true for
    int64_t writtenFrames = 0; // end of what was handed to the server or device
    int64_t delayFrames = 0;   // of those, not yet heard at stampNs (the latency)
    // No frame at or past this can be heard before a newer report; usually
    // writtenFrames, less when the server stopped reading (an underrun).
    int64_t capFrames = 0;
    // The sound moves on in real time (false: paused or not started, the
    // heard frame stays where it is).
    bool running = false;

    int64_t heardFrames() const { return writtenFrames - delayFrames; }
};
