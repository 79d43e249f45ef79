#include "animation/KvexVisibilityAnimator.h"

#include "scene/KvexNode.h"
#include "stage/FrameClock.h"

KvexVisibilityAnimator::KvexVisibilityAnimator(KvexNode* node, const char* name)
    : KvexAnimator(node, name)
{
}

KvexVisibilityAnimator::~KvexVisibilityAnimator() = default;

void KvexVisibilityAnimator::animate()
{
    const double t = frameTime();
    // Closed window; a NaN time compares false and hides the node.
    node()->setVisible(start() <= t && end() >= t);
}
