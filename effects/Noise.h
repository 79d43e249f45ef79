// Full-view additive noise overlay, scrolled to a random height every drawn frame.
#pragma once

#include "scene/KvexNode.h"

#include <QString>

class KvexTexture;

class Noise : public KvexNode
{
public:
    // Reads the noise picture from `imagePath` and registers it as `textureName`.
    Noise(QObject* parent, const QString& imagePath, const QString& textureName, const char* name = nullptr);

    KvexTexture* texture() const { return m_texture; }

protected:
    void draw() override;

private:
    // Held by its registry entry; the node counts no reference of its own.
    KvexTexture* m_texture = nullptr;
};
