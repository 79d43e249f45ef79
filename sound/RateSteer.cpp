// RateSteer: the proportional-integral steer of the playing rate.
#include "sound/RateSteer.h"

#include <algorithm>
#include <cmath>

namespace {

// Per second of error: the rate off 1 that takes it away (proportional), and
// the rate learnt a second (integral). Critically damped: integral =
// proportional^2 / 4.
constexpr double kProportional = 0.5;
constexpr double kIntegral = kProportional * kProportional / 4.0;
constexpr double kStep = 1e-6;
// The errors told are averaged over about this long: one reading scatters by
// the server's own steps (PipeWire's graph cycle: milliseconds), the music
// does not.
constexpr double kSmoothingSeconds = 0.5;

} // namespace

void RateSteer::reset()
{
    m_smoothed = 0.0;
    m_deviation = 0.0;
    m_integral = 0.0;
    m_started = false;
}

void RateSteer::placed(int64_t nowNs)
{
    m_smoothed = 0.0;
    m_lastNs = nowNs;
    m_started = true;
}

double RateSteer::update(double reading, int64_t nowNs)
{
    if (!m_started) {
        m_started = true;
        m_lastNs = nowNs;
        m_steppedNs = nowNs;
        m_smoothed = reading;
        return rate();
    }
    const double elapsed = std::clamp(static_cast<double>(nowNs - m_lastNs) * 1e-9, 0.0, 0.5);
    m_lastNs = nowNs;
    m_smoothed += (reading - m_smoothed) * std::min(1.0, elapsed / kSmoothingSeconds);
    const double errorSeconds = m_smoothed;
    // Music ahead (error > 0): slower. While the proportional part alone
    // asks for more than the rate may be off (a large error), the integral
    // learns nothing: what it learnt there would be no drift, and would
    // carry the music past the clock afterwards.
    if (std::fabs(m_integral - kProportional * errorSeconds) < kMaxDeviation)
        m_integral = std::clamp(m_integral - kIntegral * errorSeconds * elapsed, -kMaxDeviation, kMaxDeviation);
    if (nowNs - m_steppedNs < kStepNs)
        return rate();
    const double sinceStep = std::min(static_cast<double>(nowNs - m_steppedNs) * 1e-9, 0.5);
    m_steppedNs = nowNs;
    const double wanted = std::clamp(m_integral - kProportional * errorSeconds, -kMaxDeviation, kMaxDeviation);
    const double slew = kMaxSlewPerSecond * sinceStep;
    const double next = std::clamp(wanted, m_deviation - slew, m_deviation + slew);
    m_deviation = std::round(next / kStep) * kStep;
    return rate();
}
