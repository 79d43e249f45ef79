// Drives a Slice's jitter from the beat pulse: 0.2 at the beat, falling to 0.
#pragma once

#include "animation/KvexBeatAnimator.h"

class BeatSlicerAnimator : public KvexBeatAnimator
{
public:
    BeatSlicerAnimator(KvexNode* node, const char* name = nullptr);
    ~BeatSlicerAnimator() override;

    void animate() override;
};
