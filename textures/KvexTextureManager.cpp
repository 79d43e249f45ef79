#include "textures/KvexTextureManager.h"

#include "textures/KvexTexture.h"

#include <QElapsedTimer>
#include <QtDebug>

namespace {

// Process-wide state. Never destroyed: at exit the registry drops its entries
// without releasing their textures (their OpenGL context is gone by then).
QMap<QString, KvexTexture*>& textureMap()
{
    static auto* map = new QMap<QString, KvexTexture*>;
    return *map;
}

bool s_glReady = false;

// Since a read last came in from the pool.
QElapsedTimer s_sinceRead;
// The pool reads at a low priority, so work at the normal one can starve it
// for seconds; after this long without a read coming in, the GUI thread reads
// one picture the pool has not started, so pictures (and the warnings for
// files that fail) never wait on the pool for long.
constexpr qint64 kPoolStallMs = 250;

} // namespace

bool KvexTextureManager::add(KvexTexture* texture, bool replace)
{
    if (!texture)
        return false;
    const QString name = texture->name();
    if (textureMap().contains(name) && !replace) {
        qWarning("KvexTextureManager::add(): The name \"%s\" is already in use.", qPrintable(name));
        return false;
    }
    // Retain before removing the old entry, so re-adding the registered texture
    // never destroys it.
    texture->retain();
    if (textureMap().contains(name))
        remove(name, true);
    textureMap().insert(name, texture);
    if (s_glReady)
        texture->makeGLTexture();
    return true;
}

KvexTexture* KvexTextureManager::find(const QString& name)
{
    return textureMap().value(name, nullptr);
}

KvexTexture* KvexTextureManager::remove(const QString& name, bool release)
{
    KvexTexture* texture = find(name);
    if (!texture)
        return nullptr;
    if (release) {
        texture->release();
        texture = nullptr;
    }
    textureMap().remove(name);
    return texture;
}

void KvexTextureManager::makeAllGLTextures(UploadPacing pacing)
{
    s_glReady = true;
    if (pacing != UploadPacing::AtSetUp) {
        for (KvexTexture* texture : std::as_const(textureMap())) {
            if (texture->glTexture() == 0)
                texture->setUploadOnBind(true);
        }
        return;
    }
    // Every pending read is taken first, so a file that could not be read is
    // reported before any upload, as when the pictures were read at once.
    for (KvexTexture* texture : std::as_const(textureMap()))
        texture->waitForImage();
    for (KvexTexture* texture : std::as_const(textureMap()))
        texture->makeGLTexture();
}

bool KvexTextureManager::takePendingReads()
{
    bool underWay = false;
    for (KvexTexture* texture : std::as_const(textureMap())) {
        if (texture->imageReady()) {
            if (texture->hasPendingRead())
                s_sinceRead.start();
            texture->waitForImage();
        } else {
            underWay = true;
        }
    }
    return underWay;
}

bool KvexTextureManager::uploadNext()
{
    if (!s_glReady)
        return false;
    if (takePendingReads()) {
        if (!s_sinceRead.isValid()) {
            s_sinceRead.start();
        } else if (s_sinceRead.elapsed() >= kPoolStallMs) {
            for (KvexTexture* texture : std::as_const(textureMap())) {
                if (texture->readImageHereIfNotStarted()) {
                    texture->waitForImage();
                    break;
                }
            }
            s_sinceRead.start();
        }
        return true;
    }
    for (KvexTexture* texture : std::as_const(textureMap())) {
        if (texture->uploadOnBind()) {
            texture->makeGLTexture();
            return true;
        }
    }
    return false;
}

bool KvexTextureManager::isGLReady()
{
    return s_glReady;
}

int KvexTextureManager::count()
{
    return int(textureMap().size());
}
