// The process-wide table from texture name to texture. Textures registered
// before OpenGL is ready are uploaded by makeAllGLTextures(); later ones at once.
#pragma once

#include "textures/UploadPacing.h"

#include <QMap>
#include <QString>

class KvexTexture;

class KvexTextureManager
{
public:
    KvexTextureManager() = delete;

    // Registers the texture under its name and takes a reference; false for a
    // null texture or, without replace, a name already in use (with a warning).
    static bool add(KvexTexture* texture, bool replace);
    // The texture registered under name, or null; no reference is taken.
    static KvexTexture* find(const QString& name);
    // Takes the entry out; with release the registry's reference is given back
    // and null returned, otherwise the texture is returned with that reference.
    static KvexTexture* remove(const QString& name, bool release);
    // Marks OpenGL as ready and uploads every registered texture, by name order;
    // paced other than AtSetUp it only marks them to upload when first bound.
    static void makeAllGLTextures(UploadPacing pacing);
    // Uploads one marked texture (by name order) once every read has been
    // taken, so unreadable files are reported before any upload; it never
    // waits for a read (true while some are still under way), and is false
    // when nothing is left.
    static bool uploadNext();
    // Takes the picture of every read that has finished (warning for each
    // that failed), uploading nothing. Never waits: the reads run at a lower
    // priority than the GUI thread, which must not wait for them. True while
    // reads are still under way.
    static bool takePendingReads();

    static bool isGLReady();
    static int count();
};
