#include "animation/KvexBeatAnimator.h"

#include "stage/FrameClock.h"

#include <cmath>

KvexBeatAnimator::KvexBeatAnimator(KvexNode* node, const char* name)
    : KvexAnimator(node, name)
{
}

KvexBeatAnimator::~KvexBeatAnimator() = default;

double KvexBeatAnimator::pulse() const
{
    const double t = frameTime();
    // Open window: no pulse at the start or end instant (nor for NaN).
    if (!(start() < t))
        return 0.0;
    if (!(t < end()))
        return 0.0;
    const double sinceBeat = std::fmod(t - start(), m_period);
    if (sinceBeat > m_pulseLength)
        return 0.0;
    return 1.0 - sinceBeat / m_pulseLength;
}
