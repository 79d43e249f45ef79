#include "export/draw/FrameInputs.h"

#include "effects/RandomGenerator.h"
#include "export/media/MusicTrack.h"
#include "sound/SoundSeams.h"

#include <cmath>

FrameInputs::FrameInputs(double from, int fps)
    : m_from(from)
    , m_fps(fps)
{
}

unsigned int FrameInputs::randomSeedFor(double seconds)
{
    // Whole microseconds, so a time reached by from + n / fps and the same
    // time typed as --frame give the same seed despite rounding. The low 32
    // bits, taken in floating point so that no time can overflow an integer.
    if (!std::isfinite(seconds))
        return 0;
    constexpr double kWrap = 4294967296.0;
    double wrapped = std::fmod(std::round(seconds * 1e6), kWrap);
    if (wrapped < 0.0)
        wrapped += kWrap;
    return static_cast<unsigned int>(wrapped);
}

void FrameInputs::spectrumFor(MusicTrack* music, double seconds, float* bands)
{
    music->spectrumAt(seconds, bands);
}

void FrameInputs::use(double seconds, const float* bands)
{
    RandomGenerator::seed(randomSeedFor(seconds));
    sound::setSpectrumOverride(bands);
}

void FrameInputs::release()
{
    sound::setSpectrumOverride(nullptr);
}

FrameInputs::Place FrameInputs::placeOf(int64_t frame, int jobs, int slotCount)
{
    Place place;
    place.worker = int(frame % jobs);
    place.slot = int((frame / jobs) % slotCount);
    return place;
}
