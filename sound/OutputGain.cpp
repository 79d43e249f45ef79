// OutputGain: the volume's gain, one relaxed atomic.
#include "sound/OutputGain.h"

std::atomic<float> OutputGain::s_gain{1.0f};

void OutputGain::set(float gain)
{
    if (!(gain > 0.0f))
        gain = 0.0f;
    else if (gain > 1.0f)
        gain = 1.0f;
    s_gain.store(gain, std::memory_order_relaxed);
}

void OutputGain::apply(float* samples, int count)
{
    const float gain = get();
    // Full volume hands the samples on untouched.
    if (gain == 1.0f)
        return;
    for (int i = 0; i < count; ++i)
        samples[i] *= gain;
}
