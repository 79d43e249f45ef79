#include "animation/BounceAnimator.h"

#include "scene/KvexRectNode.h"

BounceAnimator::BounceAnimator(KvexNode* node, const char* name)
    : KvexBeatAnimator(node, name)
{
}

BounceAnimator::~BounceAnimator() = default;

void BounceAnimator::animate()
{
    auto* rect = dynamic_cast<KvexRectNode*>(node());
    if (!rect)
        return;
    // The view's y axis points down: a negative offset lifts the node.
    rect->setOffset(0.0, pulse() * -0.1);
}
