// A rectangle node that draws a texture over its rectangle, tinted by the node
// colour. Holds one reference on the texture it shows.
#pragma once

#include "scene/KvexRectNode.h"

class KvexTexture;

class KvexImageNode : public KvexRectNode
{
public:
    explicit KvexImageNode(QObject* parent = nullptr, const char* name = nullptr);
    ~KvexImageNode() override;

    // Null keeps the current texture; otherwise the new texture is retained
    // before the old one is released, so setting the same texture is safe.
    void setTexture(KvexTexture* texture);
    KvexTexture* texture() const { return m_texture; }

protected:
    void draw() override;
    bool addDrawKey(DrawKey* key) const override;
    // The key of drawing `texture` over the rectangle.
    bool addImageKey(DrawKey* key, const KvexTexture* texture) const;

    KvexTexture* m_texture = nullptr;
};
