#include "scene/KvexImageNode.h"

#include "scene/TexturedQuad.h"
#include "textures/KvexTexture.h"

#include <typeinfo>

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

bool KvexImageNode::addDrawKey(DrawKey* key) const
{
    // A subclass that draws its own way must say itself what that depends on.
    if (typeid(*this) != typeid(KvexImageNode))
        return false;
    return addImageKey(key, m_texture);
}

bool KvexImageNode::addImageKey(DrawKey* key, const KvexTexture* texture) const
{
    // A picture still to go up is drawn every frame until it is in: its bind
    // uploads it, or leaves it out while the picture is still being read.
    if (texture && texture->glTexture() == 0 && texture->uploadOnBind())
        return false;
    // The texels.
    key->add(texture ? texture->serial() : quint64(0));
    const TexturedQuad::Edges edges = drawnEdges();
    for (double value : {edges.left, edges.top, edges.right, edges.bottom, m_red, m_green, m_blue})
        key->add(value);
    return true;
}

void KvexImageNode::draw()
{
    if (!m_texture || !m_texture->bind())
        return;
    TexturedQuad::begin(TexturedQuad::Blend::Over, m_red, m_green, m_blue);
    TexturedQuad::draw(drawnEdges());
    TexturedQuad::end();
}
