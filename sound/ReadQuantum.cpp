/*
 * Keeps the last 16 usable steps of a read index in a ring and answers with the smallest.
 */
#include "sound/ReadQuantum.h"

#include <algorithm>

int64_t ReadQuantum::observe(int64_t readIndex)
{
    const int64_t step = m_last >= 0 ? readIndex - m_last : 0;
    // Updated even when the step is rejected, so the next one is measured from here.
    m_last = readIndex;
    if (step <= 0 || step > kMaxFrames)
        return m_estimate;
    m_steps[m_next] = step;
    m_next = (m_next + 1) % kSteps;
    m_count = std::min(m_count + 1, kSteps);
    m_estimate = *std::min_element(m_steps, m_steps + m_count);
    return m_estimate;
}

void ReadQuantum::reset()
{
    *this = ReadQuantum();
}
