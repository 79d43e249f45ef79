// PlayClock: seqlock publication of timing reports.
#include "sound/PlayClock.h"

#include <chrono>

int64_t PlayClock::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PlayClock::publish(const TimingReport& report)
{
    // An odd sequence marks a write in progress; readers retry across it.
    // Release on each field (instead of a fence, which ThreadSanitizer cannot
    // follow): a reader who acquires a new field value also sees the odd
    // sequence stored before it, and so retries.
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    m_stampNs.store(report.stampNs, std::memory_order_release);
    m_writtenFrames.store(report.writtenFrames, std::memory_order_release);
    m_delayFrames.store(report.delayFrames, std::memory_order_release);
    m_capFrames.store(report.capFrames, std::memory_order_release);
    m_running.store(report.running, std::memory_order_release);
    m_sequence.store(sequence + 2, std::memory_order_release);
}

bool PlayClock::read(TimingReport& report) const
{
    for (;;) {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1u)
            continue;
        report.stampNs = m_stampNs.load(std::memory_order_acquire);
        report.writtenFrames = m_writtenFrames.load(std::memory_order_acquire);
        report.delayFrames = m_delayFrames.load(std::memory_order_acquire);
        report.capFrames = m_capFrames.load(std::memory_order_acquire);
        report.running = m_running.load(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before)
            return true;
    }
}
