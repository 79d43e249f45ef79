// The ordered, non-owning list of live animators. Animators add themselves when
// constructed and remove themselves when destroyed; the frame loop runs them in
// list order.
#pragma once

#include <QList>

class KvexAnimator;

QList<KvexAnimator*>& animatorRegistry();
