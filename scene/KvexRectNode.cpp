/*
 * Draws the rectangle as one blended quad in a single colour. draw() and addDrawKey() both take
 * their corners from drawnEdges(), so the key changes whenever the offset moves the quad.
 */
#include <GL/glew.h>

#include "scene/KvexRectNode.h"

#include <typeinfo>

KvexRectNode::KvexRectNode(QObject* parent, const char* name)
    : KvexNode(parent, name)
{
}

void KvexRectNode::setRect(double left, double top, double right, double bottom)
{
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
}

void KvexRectNode::setOffset(double x, double y)
{
    m_offsetX = x;
    m_offsetY = y;
}

TexturedQuad::Edges KvexRectNode::drawnEdges() const
{
    // Left 0.25 and right 0.75 with an x offset of 0.5 give 0.75 to 1.25.
    return {m_left + m_offsetX, m_top + m_offsetY, m_right + m_offsetX, m_bottom + m_offsetY};
}

bool KvexRectNode::addDrawKey(DrawKey* key) const
{
    // A subclass that draws its own way must say itself what that depends on.
    if (typeid(*this) != typeid(KvexRectNode))
        return false;
    const TexturedQuad::Edges edges = drawnEdges();
    // Alpha counts because draw() blends by it: without it a fade would leave the key unchanged.
    for (double value : {edges.left, edges.top, edges.right, edges.bottom, m_red, m_green, m_blue, m_alpha})
        key->add(value);
    return true;
}

void KvexRectNode::draw()
{
    glShadeModel(GL_FLAT);
    // Set on every draw, since TexturedQuad leaves its own blend function behind.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(float(m_red), float(m_green), float(m_blue), float(m_alpha));
    const TexturedQuad::Edges edges = drawnEdges();
    glBegin(GL_QUADS);
    glVertex3f(float(edges.left), float(edges.top), 0.0f);
    glVertex3f(float(edges.right), float(edges.top), 0.0f);
    glVertex3f(float(edges.right), float(edges.bottom), 0.0f);
    glVertex3f(float(edges.left), float(edges.bottom), 0.0f);
    glEnd();
}
