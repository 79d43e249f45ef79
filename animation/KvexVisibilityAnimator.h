// Shows its node exactly while the frame time lies in [start, end].
#pragma once

#include "animation/KvexAnimator.h"

class KvexVisibilityAnimator : public KvexAnimator
{
public:
    KvexVisibilityAnimator(KvexNode* node, const char* name = nullptr);
    ~KvexVisibilityAnimator() override;

    void animate() override;
};
