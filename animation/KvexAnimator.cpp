/*
 * Enters each animator in the shared registry when built and takes it out before its memory goes.
 */
#include "animation/KvexAnimator.h"

#include "scene/KvexNode.h"
#include "stage/AnimatorRegistry.h"

KvexAnimator::KvexAnimator(KvexNode* node, const char* name)
    : QObject(node)
    , m_node(node)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    animatorRegistry().append(this);
}

KvexAnimator::~KvexAnimator()
{
    animatorRegistry().removeAll(this);
}
