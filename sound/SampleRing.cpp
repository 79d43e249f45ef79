// SampleRing: the decode-ahead buffer between the decoder thread and the device callback.
#include "sound/SampleRing.h"

#include "sound/Mp3Decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// The decoder's frames, interleaved.
constexpr size_t kChannels = Mp3Decoder::kChannels;

} // namespace

SampleRing::SampleRing(int capacityFrames)
{
    // A power of two lets `& m_mask` wrap a counter into a slot: 5000 frames become 8192, mask
    // 8191.
    int size = 1;
    while (size < capacityFrames)
        size <<= 1;
    m_samples.assign(static_cast<size_t>(size) * kChannels, 0.0f);
    m_mask = size - 1;
}

int SampleRing::writable() const
{
    // The acquire pairs with the release store in read(): slots counted as free here have already
    // been copied out.
    const int64_t used = m_written.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire);
    return capacity() - static_cast<int>(used);
}

int SampleRing::write(const float* frames, int count)
{
    const int64_t written = m_written.load(std::memory_order_relaxed);
    // A full ring takes fewer frames than offered, perhaps none; the caller learns it from the
    // return value.
    count = std::min(count, writable());
    int done = 0;
    while (done < count) {
        const int at = static_cast<int>((written + done) & m_mask);
        // Stops at the end of the buffer, so a wrap takes a second pass: with capacity 8, slot 6
        // and 5 frames, 2 are copied, then 3 from slot 0.
        const int run = std::min(count - done, capacity() - at);
        std::memcpy(&m_samples[static_cast<size_t>(at) * kChannels], frames + static_cast<size_t>(done) * kChannels,
                    static_cast<size_t>(run) * kChannels * sizeof(float));
        done += run;
    }
    m_written.store(written + count, std::memory_order_release);
    return count;
}

int SampleRing::readable() const
{
    // Mirror of writable(): the acquire makes the samples behind the counter visible before read()
    // copies them.
    return static_cast<int>(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed));
}

int SampleRing::read(float* frames, int count)
{
    const int64_t readPos = m_read.load(std::memory_order_relaxed);
    count = std::min(count, readable());
    int done = 0;
    while (done < count) {
        const int at = static_cast<int>((readPos + done) & m_mask);
        const int run = std::min(count - done, capacity() - at);
        std::memcpy(frames + static_cast<size_t>(done) * kChannels, &m_samples[static_cast<size_t>(at) * kChannels],
                    static_cast<size_t>(run) * kChannels * sizeof(float));
        done += run;
    }
    // Release: the producer may overwrite these slots only after we copied them.
    m_read.store(readPos + count, std::memory_order_release);
    return count;
}

void SampleRing::discard()
{
    // Catches up with the writer instead of zeroing the counters, so the next write simply goes on
    // in the following slot.
    m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
}
