// The full-view image layer at the back of the show; it brings its three
// textures and picks one every drawn frame from a fixed table of times.
#pragma once

#include "KvexImageNode.h"

#include <QString>

class Background : public KvexImageNode
{
public:
    explicit Background(QObject* parent = nullptr, const char* name = nullptr);

    // Registry name of the texture shown at frame time t.
    static QString textureNameAt(double t);

protected:
    void draw() override;
};
