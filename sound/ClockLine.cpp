// ClockLine: the clock's frame for a moment, published through a seqlock.
#include "sound/ClockLine.h"

#include "sound/Mp3Decoder.h"

#include <cmath>

// Hands a steady time, the frame due then and the loop length from one writer to readers, who
// extrapolate with frameAt(). The sequence is odd during a write, so read() retries until the same
// even number brackets its copy. It is advanced by a separate load and store, so calls to
// publish() must not overlap.
void ClockLine::publish(const Line& line)
{
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_steadyNs.store(line.steadyNs, std::memory_order_relaxed);
    m_frame.store(line.frame, std::memory_order_relaxed);
    m_loopFrames.store(line.loopFrames, std::memory_order_relaxed);
    m_sequence.store(sequence + 2, std::memory_order_release);
    // Set last, so a reader that sees it finds a complete first line.
    m_active.store(true, std::memory_order_release);
}

bool ClockLine::read(Line& line) const
{
    if (!m_active.load(std::memory_order_acquire))
        return false;
    for (;;) {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        line.steadyNs = m_steadyNs.load(std::memory_order_relaxed);
        line.frame = m_frame.load(std::memory_order_relaxed);
        line.loopFrames = m_loopFrames.load(std::memory_order_relaxed);
        // Keeps the field loads ahead of the second sequence check.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) == before)
            return true;
    }
}

double ClockLine::frameAt(const Line& line, int64_t steadyNs, double near)
{
    double frame = line.frame + static_cast<double>(steadyNs - line.steadyNs) * 1e-9 * Mp3Decoder::kRate;
    if (line.loopFrames <= 0)
        return frame;
    const double length = static_cast<double>(line.loopFrames);
    // With length 1000, frame 2300 wraps to 300; near 990 then gives 1300, so the result may lie
    // outside the loop.
    frame -= length * std::floor(frame / length);
    // The turn nearest to `near`.
    frame += length * std::round((near - frame) / length);
    return frame;
}
