// Lifts a rectangle node on every beat; it sinks back with the pulse.
#pragma once

#include "animation/KvexBeatAnimator.h"

class BounceAnimator : public KvexBeatAnimator
{
public:
    BounceAnimator(KvexNode* node, const char* name = nullptr);
    ~BounceAnimator() override;

    void animate() override;
};
