// The full-view image layer at the back of the show; it brings its three
// textures and picks one every drawn frame from a fixed table of times.
#pragma once

#include "scene/KvexImageNode.h"

#include <QString>

class Background : public KvexImageNode
{
public:
    // Reads the plain background and its two flash variants from these files
    // and registers them as "bg", "bgs" and "bghs".
    Background(QObject* parent, const QString& bgPath, const QString& bgsPath, const QString& bghsPath,
               const char* name = nullptr);

    // Registry name of the texture shown at frame time t.
    static QString textureNameAt(double t);

protected:
    void draw() override;
};
