/*
 * Turns the beat pulse into two sine offsets that shrink to zero with it.
 */
#include "animation/RisteAnimator.h"

#include "scene/KvexRectNode.h"

#include <cmath>

RisteAnimator::RisteAnimator(KvexNode* node, const char* name)
    : KvexBeatAnimator(node, name)
{
}

RisteAnimator::~RisteAnimator() = default;

void RisteAnimator::animate()
{
    auto* rect = dynamic_cast<KvexRectNode*>(node());
    if (!rect)
        return;
    const double p = pulse();
    const double u = 1.0 - p;
    const double x = std::sin(19.0 * u) * p * 0.065;
    // At the beat u is 0, so x starts at 0 but y at about 0.02.
    const double y = std::sin(23.0 * u + 0.31) * p * 0.065;
    rect->setOffset(x, y);
}
