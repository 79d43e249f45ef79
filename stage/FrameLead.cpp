#include "stage/FrameLead.h"

#include <algorithm>
#include <cmath>

void FrameLead::clockRead(double seconds)
{
    // Of two reads before one swap (a frame drawn but not shown), the later
    // one is the picture that is swapped.
    m_readAt = seconds;
}

void FrameLead::frameSwapped(double seconds)
{
    if (m_readAt < 0.0)
        return;
    m_samples[static_cast<size_t>(m_next)] = std::max(0.0, seconds - m_readAt);
    m_next = (m_next + 1) % kSamples;
    m_count = std::min(m_count + 1, kSamples);
    m_readAt = -1.0;
}

double FrameLead::presentDelayFor(int swapInterval, double refreshHz, bool presentsAtSwap)
{
    if (swapInterval < 1 || presentsAtSwap || !(refreshHz > 0.0))
        return 0.0;
    // A loop that keeps up with the display swaps just after one refresh and
    // is shown at the next: a whole refresh, the most it can wait.
    return 1.0 / refreshHz;
}

double FrameLead::measuredLead() const
{
    if (m_count == 0)
        return 0.0;
    std::array<double, kSamples> sorted = m_samples;
    const auto end = sorted.begin() + m_count;
    const auto middle = sorted.begin() + m_count / 2;
    std::nth_element(sorted.begin(), middle, end);
    return std::clamp(*middle + m_presentDelay, 0.0, kMaxLead);
}

int FrameLead::frameMs(int heardMs)
{
    if (m_restart || heardMs < m_lastHeardMs) {
        m_restart = false;
        m_applied = 0.0;
        m_lastHeardMs = heardMs;
        m_lastMs = heardMs;
        return heardMs;
    }
    // The lead in use changes only as the music moves: a clock that stands
    // (before the sound of a seek is heard, an underrun, the end) holds the
    // picture where it is.
    const double advance = double(heardMs - m_lastHeardMs) * 0.001;
    m_lastHeardMs = heardMs;
    if (m_paused) {
        m_lastMs = std::max(m_lastMs, heardMs);
        return m_lastMs;
    }
    const double target = measuredLead();
    if (target > m_applied)
        m_applied = std::min(target, m_applied + kSlewRate * advance);
    else
        m_applied = std::max(target, m_applied - kSlewRate * advance);
    // A lead that shrinks faster than the music moves is absorbed here: the
    // picture waits rather than stepping back.
    m_lastMs = std::max(m_lastMs, heardMs + int(std::lround(m_applied * 1000.0)));
    return m_lastMs;
}

void FrameLead::setPaused(bool paused)
{
    m_paused = paused;
    if (paused)
        m_applied = 0.0;
}
