// The latest timing report of the output that plays a stream, published by the
// output's own thread and read by others through a seqlock, so the real-time
// side never waits on a lock.
#pragma once

#include "sound/TimingReport.h"

#include <atomic>
#include <cstdint>

class PlayClock
{
public:
    static int64_t nowNs();

    // One writer at a time (the output's thread, or another thread while it
    // holds the output's lock); wait-free.
    void publish(const TimingReport& report);

    // Any thread. False until the first publish.
    bool read(TimingReport& report) const;

private:
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<int64_t> m_stampNs{0};
    std::atomic<int64_t> m_writtenFrames{0};
    std::atomic<int64_t> m_delayFrames{0};
    std::atomic<int64_t> m_capFrames{0};
    std::atomic<bool> m_running{false};
};
