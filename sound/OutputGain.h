// The volume: a software gain on the samples that go to the output, taken
// after the spectrum's history has them, so the picture never follows it.
// One atomic float, written on the GUI thread and read by the output's thread.
#pragma once

#include <atomic>

class OutputGain
{
public:
    OutputGain() = delete;

    // 0 (silence) to 1 (the samples as decoded); clamped, NaN is 0.
    static void set(float gain);
    static float get() { return s_gain.load(std::memory_order_relaxed); }

    // Output thread: scales `count` samples in place by the gain.
    static void apply(float* samples, int count);

private:
    static std::atomic<float> s_gain;
    static_assert(std::atomic<float>::is_always_lock_free, "the output thread must never wait for the gain");
};
