#include <GL/glew.h>

#include "effects/Background.h"

#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

Background::Background(QObject* parent, const QList<Picture>& pictures, const QList<Switch>& switches,
                       const char* name)
    : KvexImageNode(parent, name)
    , m_switches(switches)
{
    for (const Picture& picture : pictures)
        KvexTextureManager::add(new KvexTexture(PendingImage::load(picture.path), picture.name), false);
    if (!pictures.isEmpty())
        m_firstName = pictures.first().name;
    setRect(0.0, 0.0, 1.0, 0.75);
}

QString Background::textureNameAt(double t) const
{
    // A NaN time passes no switch and keeps the first picture.
    QString name = m_firstName;
    for (const Switch& change : m_switches) {
        if (!(t >= change.time))
            break;
        name = change.name;
    }
    return name;
}

bool Background::addDrawKey(DrawKey* key) const
{
    // The picture this frame's draw() will pick.
    return addImageKey(key, pictureAt(time()));
}

KvexTexture* Background::pictureAt(double t) const
{
    return KvexTextureManager::find(textureNameAt(t));
}

void Background::draw()
{
    setTexture(pictureAt(time()));
    // The back layer lies on the cleared black frame, where blending would
    // give the texel colour unchanged: without it the rasteriser reads no
    // destination pixels.
    glDisable(GL_BLEND);
    KvexImageNode::draw();
    glEnable(GL_BLEND);
}
