#include "stage/AnimatorRegistry.h"

QList<KvexAnimator*>& animatorRegistry()
{
    // Built on first use and never destroyed, so an animator that outlives
    // main() (a leaked one, say) can still take itself out safely.
    static auto* registry = new QList<KvexAnimator*>;
    return *registry;
}
