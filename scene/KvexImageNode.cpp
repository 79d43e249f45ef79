#include "scene/KvexImageNode.h"

#include "scene/TexturedQuad.h"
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
    TexturedQuad::begin(TexturedQuad::Blend::Over, m_red, m_green, m_blue);
    TexturedQuad::draw(drawnEdges());
    TexturedQuad::end();
}
