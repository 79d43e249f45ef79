// DriftResampler: the windowed-sinc interpolator and its input stage.
#include "sound/DriftResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kChannels = Mp3Decoder::kChannels;

// The zeroth-order modified Bessel function, for the Kaiser window.
double bessel0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

} // namespace

DriftResampler::DriftResampler()
    : m_table(static_cast<size_t>(kPhases + 1) * kTaps)
    , m_stage(static_cast<size_t>(kStageFrames) * kChannels)
{
    // Tap k multiplies the input kHalf - 1 - k frames before the position's
    // whole frame; for the fraction f its distance from the position is
    // k - (kHalf - 1) - f.
    constexpr double kBeta = 8.0;
    const double norm = bessel0(kBeta);
    for (int phase = 0; phase <= kPhases; ++phase) {
        const double fraction = static_cast<double>(phase) / kPhases;
        float* row = &m_table[static_cast<size_t>(phase) * kTaps];
        double sum = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const double x = static_cast<double>(k - (kHalf - 1)) - fraction;
            const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double r = x / kHalf;
            const double window = std::fabs(r) >= 1.0 ? 0.0 : bessel0(kBeta * std::sqrt(1.0 - r * r)) / norm;
            row[k] = static_cast<float>(sinc * window);
            sum += sinc * window;
        }
        // Unity gain at every fraction; the whole positions stay exact.
        for (int k = 0; k < kTaps; ++k)
            row[k] = static_cast<float>(row[k] / sum);
    }
}

void DriftResampler::reset(double frame)
{
    m_position = frame;
    const int64_t whole = static_cast<int64_t>(std::floor(frame));
    // The window before the first frame: silence.
    m_stageFirst = whole - (kHalf - 1);
    m_stageCount = kHalf - 1;
    std::memset(m_stage.data(), 0, static_cast<size_t>(m_stageCount) * kChannels * sizeof(float));
    m_end = -1;
}

void DriftResampler::compact(int64_t frame)
{
    const int64_t keepFrom = frame - (kHalf - 1);
    const int64_t drop = std::clamp<int64_t>(keepFrom - m_stageFirst, 0, m_stageCount);
    if (drop == 0)
        return;
    m_stageCount -= static_cast<int>(drop);
    std::memmove(m_stage.data(), m_stage.data() + drop * kChannels,
                 static_cast<size_t>(m_stageCount) * kChannels * sizeof(float));
    m_stageFirst += drop;
}

void DriftResampler::fill(int64_t last, const Source& source)
{
    const int64_t limit = std::min<int64_t>(last, m_stageFirst + kStageFrames);
    while (stageEnd() < limit) {
        float* into = m_stage.data() + static_cast<size_t>(m_stageCount) * kChannels;
        const int want = static_cast<int>(limit - stageEnd());
        if (m_end >= 0) {
            std::memset(into, 0, static_cast<size_t>(want) * kChannels * sizeof(float));
            m_stageCount += want;
            return;
        }
        // Read the end flag before the ring: set, a short read is the end.
        const bool done = source.done(source.context);
        const int got = source.read(source.context, into, want);
        m_stageCount += got;
        if (got < want) {
            if (!done)
                return;
            m_end = stageEnd();
        }
    }
}

bool DriftResampler::skipTo(double frame, const Source& source)
{
    const int64_t target = static_cast<int64_t>(std::floor(frame));
    while (m_position < frame) {
        compact(static_cast<int64_t>(std::floor(m_position)));
        fill(std::min<int64_t>(target + kHalf + 1, m_stageFirst + kStageFrames), source);
        // The furthest whole position whose window is staged (past the end
        // of the music the stage is silence, so it always moves on there).
        const int64_t reach = stageEnd() - kHalf - 1;
        if (reach >= target) {
            m_position = frame;
            return true;
        }
        if (static_cast<double>(reach) <= m_position)
            return false;
        m_position = static_cast<double>(reach);
    }
    return true;
}

int DriftResampler::produce(float* out, int frames, double rate, const Source& source, bool& ended)
{
    ended = false;
    int made = 0;
    while (made < frames) {
        const int turn = std::min(frames - made, kTurnFrames);
        const int64_t whole = static_cast<int64_t>(std::floor(m_position));
        compact(whole);
        const int64_t lastWhole = static_cast<int64_t>(std::floor(m_position + (turn - 1) * rate));
        fill(lastWhole + kHalf + 1, source);
        int k = 0;
        for (; k < turn; ++k) {
            if (m_end >= 0 && m_position >= static_cast<double>(m_end)) {
                ended = true;
                break;
            }
            const int64_t at = static_cast<int64_t>(std::floor(m_position));
            // The window's last input frame must be staged.
            if (at + kHalf >= stageEnd())
                break;
            const double scaled = (m_position - static_cast<double>(at)) * kPhases;
            const int phase = std::min(static_cast<int>(scaled), kPhases - 1);
            const float blend = static_cast<float>(scaled - phase);
            const float* row0 = &m_table[static_cast<size_t>(phase) * kTaps];
            const float* row1 = row0 + kTaps;
            const float* in = m_stage.data() + static_cast<size_t>(at - (kHalf - 1) - m_stageFirst) * kChannels;
            float left = 0.0f;
            float right = 0.0f;
            for (int tap = 0; tap < kTaps; ++tap) {
                const float c = row0[tap] + blend * (row1[tap] - row0[tap]);
                left += c * in[2 * tap];
                right += c * in[2 * tap + 1];
            }
            out[2 * (made + k)] = left;
            out[2 * (made + k) + 1] = right;
            m_position += rate;
        }
        made += k;
        if (k < turn)
            break;
    }
    return made;
}
