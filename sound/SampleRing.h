// Bounded single-producer single-consumer ring of the decoder's interleaved
// float frames (Mp3Decoder::kChannels, stereo): the decoder thread writes, the
// device callback reads. Lock-free and wait-free on both sides, so the
// real-time callback never blocks on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class SampleRing
{
public:
    // Capacity in frames, rounded up to a power of two. Allocates here, never later.
    explicit SampleRing(int capacityFrames);

    int capacity() const { return m_mask + 1; }

    // Producer side.
    int writable() const;
    int write(const float* frames, int count);

    // Consumer side.
    int readable() const;
    int read(float* frames, int count);

    // Empties the ring. Only while neither side runs (both are locked out).
    void discard();

private:
    std::vector<float> m_samples;
    int m_mask = 0;
    // Frame counters that only grow; each is written by one side only. The
    // release store after copying publishes the samples to the other side.
    std::atomic<int64_t> m_written{0};
    std::atomic<int64_t> m_read{0};
};
