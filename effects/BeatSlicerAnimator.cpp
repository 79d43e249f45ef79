/*
 * Each animate() call overwrites the Slice's jitter, which its later draws use; any other node
 * type is left alone.
 */
#include "effects/BeatSlicerAnimator.h"

#include "effects/Slice.h"

BeatSlicerAnimator::BeatSlicerAnimator(KvexNode* node, const char* name)
    : KvexBeatAnimator(node, name)
{
}

BeatSlicerAnimator::~BeatSlicerAnimator() = default;

void BeatSlicerAnimator::animate()
{
    auto* slice = dynamic_cast<Slice*>(node());
    if (!slice)
        return;
    slice->setJitter(pulse() * 0.2);
}
