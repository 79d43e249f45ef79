// Shakes a rectangle node on every beat, the shake dying away with the pulse.
#pragma once

#include "animation/KvexBeatAnimator.h"

class RisteAnimator : public KvexBeatAnimator
{
public:
    RisteAnimator(KvexNode* node, const char* name = nullptr);
    ~RisteAnimator() override;

    void animate() override;
};
