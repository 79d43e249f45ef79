/*
 * Fixes a frame's random seed and spectrum from its time, and maps frame numbers to workers and
 * slots.
 */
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
    return RandomGenerator::seedFor(seconds);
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
    // With 3 jobs and 2 slots, frame 7 goes to worker 1, slot 0 (7 / 3 = 2, 2 mod 2 = 0); both
    // counts must be above 0.
    Place place;
    place.worker = int(frame % jobs);
    place.slot = int((frame / jobs) % slotCount);
    return place;
}
