#include <GL/glew.h>

#include "effects/Background.h"

#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

Background::Background(QObject* parent, const QString& bgPath, const QString& bgsPath, const QString& bghsPath,
                       const char* name)
    : KvexImageNode(parent, name)
{
    const struct
    {
        const char* name;
        const QString& path;
    } images[] = {{"bg", bgPath}, {"bgs", bgsPath}, {"bghs", bghsPath}};
    for (const auto& image : images)
        KvexTextureManager::add(new KvexTexture(PendingImage::load(image.path), QString::fromLatin1(image.name)),
                                false);
    setRect(0.0, 0.0, 1.0, 0.75);
}

QString Background::textureNameAt(double t)
{
    // Two short flashes, "bgs" then "bghs", end where the show brings in a new layer.
    if (t < 24.653)
        return QStringLiteral("bg");
    if (t < 24.967)
        return QStringLiteral("bgs");
    if (t < 25.286)
        return QStringLiteral("bghs");
    if (t < 44.723)
        return QStringLiteral("bg");
    if (t < 45.062)
        return QStringLiteral("bgs");
    if (t < 45.4)
        return QStringLiteral("bghs");
    return QStringLiteral("bg");
}

void Background::draw()
{
    setTexture(KvexTextureManager::find(textureNameAt(time())));
    // The back layer lies on the cleared black frame, where blending would
    // give the texel colour unchanged: without it the rasteriser reads no
    // destination pixels.
    glDisable(GL_BLEND);
    KvexImageNode::draw();
    glEnable(GL_BLEND);
}
