// The last device buffer handed out, published by the device callback and read
// by other threads through a seqlock, so a position can be interpolated between
// callbacks with the monotonic clock without locks on the real-time side.
#pragma once

#include <atomic>
#include <cstdint>

class PlayClock
{
public:
    struct Snapshot
    {
        int64_t startFrame = 0; // first frame of the buffer handed out at stampNs
        int64_t frames = 0;     // frames of it that carry data
        int64_t stampNs = 0;    // steady_clock time of that callback
    };

    static int64_t nowNs();

    // Device callback only (single writer); wait-free.
    void publish(int64_t startFrame, int64_t frames, int64_t stampNs);

    // Any thread. False until the first publish.
    bool read(Snapshot& snapshot) const;

    // The frame being heard at nowNs: the device starts playing a buffer about
    // when it asks for the next one, so the buffer handed out last began to be
    // heard at its stamp and runs at the device rate from there, never past its end.
    static double heardFrame(const Snapshot& snapshot, int64_t nowNs, double rate);

private:
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<int64_t> m_startFrame{0};
    std::atomic<int64_t> m_frames{0};
    std::atomic<int64_t> m_stampNs{0};
};
