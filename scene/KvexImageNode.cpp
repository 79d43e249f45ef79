#include <GL/glew.h>

#include "scene/KvexImageNode.h"

#include "textures/KvexTexture.h"

KvexImageNode::KvexImageNode(QObject* parent, const char* name)
    : KvexRectNode(parent, name)
{
}

KvexImageNode::~KvexImageNode()
{
    if (m_texture)
        m_texture->release();
}

void KvexImageNode::setTexture(KvexTexture* texture)
{
    if (!texture)
        return;
    texture->retain();
    if (m_texture)
        m_texture->release();
    m_texture = texture;
}

void KvexImageNode::draw()
{
    if (!m_texture || !m_texture->bind())
        return;
    glEnable(GL_TEXTURE_2D);
    // The texel colour is added in full; its alpha only decides how much of
    // what lies beneath remains.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_FLAT);
    glColor3f(float(m_red), float(m_green), float(m_blue));
    const double left = m_left + m_offsetX;
    const double right = m_right + m_offsetX;
    const double top = m_top + m_offsetY;
    const double bottom = m_bottom + m_offsetY;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(float(left), float(top), 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(float(right), float(top), 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(float(right), float(bottom), 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(float(left), float(bottom), 0.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}
