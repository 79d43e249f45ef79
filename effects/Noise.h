// Full-view additive noise overlay, scrolled to a random height every drawn frame.
#pragma once

#include "KvexNode.h"

class KvexTexture;

class Noise : public KvexNode
{
public:
    explicit Noise(QObject* parent = nullptr, const char* name = nullptr);

    KvexTexture* texture() const { return m_texture; }

protected:
    void draw() override;

private:
    // Held by the registry entry "slice1"; the node counts no reference of its own.
    KvexTexture* m_texture = nullptr;
};
