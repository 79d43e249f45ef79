// When the registered textures go up to OpenGL, as a stage chooses it at
// construction (KvexWidget) and passes it to its OpenGL set-up.
#pragma once

enum class UploadPacing {
    // Every registered texture uploads with the stage's OpenGL set-up, before
    // its first frame (the exporter, tests).
    AtSetUp,
    // The set-up uploads nothing: a texture uploads when first bound, or when
    // KvexTextureManager::uploadNext() reaches it.
    OnDemand,
    // As OnDemand, and the stage uploads one texture per frame once its first
    // frame is on screen, so the uploads stay off the way to that frame (for a
    // show whose first moments show none of its pictures).
    OnePerFrameOnceShown,
};
