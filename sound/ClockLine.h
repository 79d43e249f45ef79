// Which frame of the music belongs to each moment, as a clock outside the
// sound says it (the synchronised system clock under --sync): a line through
// one steady-clock moment and its frame, rising 44100 frames a second, and
// round again after `loopFrames` when the music loops. The GUI thread draws
// it anew at each of its checks (so a slewing clock is followed); the
// output's thread reads it at every write. A seqlock: the reader never waits.
#pragma once

#include <atomic>
#include <cstdint>

class ClockLine
{
public:
    struct Line
    {
        int64_t steadyNs = 0;   // PlayClock::nowNs() time of the anchor
        double frame = 0.0;     // the frame that belongs there
        int64_t loopFrames = 0; // > 0: the frames run round this many
    };

    // One writer (the GUI thread).
    void publish(const Line& line);
    // Any thread; false before the first publish (or after clear()).
    bool read(Line& line) const;
    void clear() { m_active.store(false, std::memory_order_release); }
    bool isActive() const { return m_active.load(std::memory_order_acquire); }

    // The frame that belongs at `steadyNs`, by `line`: when the frames run
    // round, the turn nearest to `near` (the stream's own position), so a
    // stream just before its end is behind a clock just past it, not a whole
    // turn ahead.
    static double frameAt(const Line& line, int64_t steadyNs, double near);

private:
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<int64_t> m_steadyNs{0};
    std::atomic<double> m_frame{0.0};
    std::atomic<int64_t> m_loopFrames{0};
    std::atomic<bool> m_active{false};
};
