// HeardClock: heard position from timing reports, smoothed and monotonic.
#include "sound/HeardClock.h"

#include <algorithm>
#include <cmath>

double HeardClock::rawFrames(const TimingReport& report, int64_t nowNs, double rate)
{
    const double heard = static_cast<double>(report.heardFrames());
    const double cap = static_cast<double>(report.capFrames);
    if (!report.running)
        return std::min(heard, cap);
    const double elapsed = std::max(0.0, static_cast<double>(nowNs - report.stampNs) * 1e-9 * rate);
    return std::min(heard + elapsed, std::max(heard, cap));
}

double HeardClock::position(const TimingReport& report, int64_t nowNs)
{
    const double raw = rawFrames(report, nowNs, m_rate);
    const double previous = m_reported;
    const double elapsed =
        m_reporting ? std::max(0.0, static_cast<double>(nowNs - m_reportedNs) * 1e-9 * m_rate) : 0.0;
    double next;
    if (!m_reporting) {
        next = raw;
    } else if (m_held) {
        // The sound had stopped (an underrun, a pause, a seek, a longer
        // latency): it restarts from where it stopped, so the report is taken
        // as it is, but never faster than the wall clock, so a report that
        // comes late is caught up by the steering below, not by a skip.
        next = std::min(raw, m_reported + elapsed);
    } else {
        // Between reports the raw position is a staircase with jitter; follow
        // the wall clock and steer towards the reports by at most 2 % of the
        // elapsed time, so the position moves smoothly and at real-time pace.
        // A gap over 40 ms (a stall, a late callback, a shorter latency) is
        // taken at once, forwards only: a longer latency holds the position
        // until the sound catches up.
        const double predicted = m_reported + elapsed;
        const double error = raw - predicted;
        if (std::fabs(error) > 0.040 * m_rate)
            next = raw;
        else
            next = predicted + std::clamp(error, -0.02 * elapsed, 0.02 * elapsed);
    }
    // The last frame has been heard: the position is the end, not a smoothed
    // value still catching up with it.
    if (m_endFrames >= 0 && raw >= static_cast<double>(m_endFrames))
        next = static_cast<double>(m_endFrames);
    m_reporting = true;
    // Nothing can be heard past what the output was given, so the smoothing
    // never leads the sound across a stop (an underrun, a pause, the end).
    // The cap only grows, so this never steps back.
    const double ceiling = std::max(previous, static_cast<double>(report.capFrames));
    m_reported = std::min(std::max(previous, next), ceiling);
    if (m_endFrames >= 0)
        m_reported = std::min(m_reported, std::max(previous, static_cast<double>(m_endFrames)));
    if (!report.running)
        m_held = true;
    else if (elapsed > 0.0)
        m_held = m_reported <= previous;
    m_reportedNs = nowNs;
    return m_reported;
}

void HeardClock::jumpTo(int64_t frames)
{
    m_reported = static_cast<double>(frames);
    m_reporting = false;
    m_held = false;
    m_reportedNs = 0;
}
