// The block of frames a PipeWire graph takes from a stream at once (its
// quantum, in the stream's frames), learnt from how the read index in the
// stream's timing reports moves. pipewire-pulse advances that index by a
// whole quantum when a graph cycle begins, but reports as latency only what
// was queued ahead of that block: the block itself only starts to be heard
// then. So a client that takes read index minus latency as the heard frame
// runs one quantum ahead (1024 frames, 21 ms, on many desktops); the output
// subtracts this estimate as well.
//
// The estimate is the smallest forward step among the recent reports: two
// cycles between two reports make a double step, none a zero one. Steps
// backwards or longer than any quantum (a flush, a new stream) are left out.
#pragma once

#include <cstdint>

class ReadQuantum
{
public:
    // PipeWire's largest quantum is 8192 frames at 48 kHz: 7526 at 44.1 kHz.
    static constexpr int64_t kMaxFrames = 8192;

    // Takes the read index of a new report (in frames); returns the estimate:
    // 0 until a forward step was seen.
    int64_t observe(int64_t readIndex);

    // The estimate without a new report.
    int64_t frames() const { return m_estimate; }

    // A new stream: its index starts again.
    void reset();

private:
    static constexpr int kSteps = 16;
    int64_t m_last = -1;
    int64_t m_steps[kSteps] = {};
    int m_count = 0;
    int m_next = 0;
    int64_t m_estimate = 0;
};
