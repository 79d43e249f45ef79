/*
 * Visibility gates both drawing and its key: render() calls draw() only on a visible node, and
 * addStillKey() asks addDrawKey() under the same condition.
 */
#include "scene/KvexNode.h"

#include "stage/FrameClock.h"

KvexNode::KvexNode(QObject* parent, const char* name)
    : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

void KvexNode::setColor(double red, double green, double blue)
{
    m_red = red;
    m_green = green;
    m_blue = blue;
}

void KvexNode::render()
{
    if (m_visible)
        draw();
}

bool KvexNode::addStillKey(DrawKey* key) const
{
    // Added even when hidden, so showing or hiding changes the key.
    key->add(m_visible);
    return !m_visible || addDrawKey(key);
}

bool KvexNode::addDrawKey(DrawKey*) const
{
    return false;
}

double KvexNode::time() const
{
    return frameTime();
}
