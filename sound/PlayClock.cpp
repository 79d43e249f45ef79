// PlayClock: seqlock publication of device callback times.
#include "PlayClock.h"

#include <algorithm>
#include <chrono>

int64_t PlayClock::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PlayClock::publish(int64_t startFrame, int64_t frames, int64_t stampNs)
{
    // An odd sequence marks a write in progress; readers retry across it.
    // Release on each field (instead of a fence, which ThreadSanitizer cannot
    // follow): a reader who acquires a new field value also sees the odd
    // sequence stored before it, and so retries.
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    m_startFrame.store(startFrame, std::memory_order_release);
    m_frames.store(frames, std::memory_order_release);
    m_stampNs.store(stampNs, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

bool PlayClock::read(Snapshot& snapshot) const
{
    for (;;) {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1u)
            continue;
        snapshot.startFrame = m_startFrame.load(std::memory_order_acquire);
        snapshot.frames = m_frames.load(std::memory_order_acquire);
        snapshot.stampNs = m_stampNs.load(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before)
            return true;
    }
}

double PlayClock::heardFrame(const Snapshot& snapshot, int64_t nowNs, double rate)
{
    const double elapsed = static_cast<double>(nowNs - snapshot.stampNs) * 1e-9 * rate;
    return static_cast<double>(snapshot.startFrame)
        + std::clamp(elapsed, 0.0, static_cast<double>(snapshot.frames));
}
