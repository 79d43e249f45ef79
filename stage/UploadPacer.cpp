#include "stage/UploadPacer.h"

#include "textures/KvexTextureManager.h"

void UploadPacer::framePainted()
{
    if (m_pacing != UploadPacing::OnePerFrameOnceShown || !m_uploading || m_framesPainted++ == 0)
        return;
    // From the second frame the reads are taken, so a picture that cannot be
    // read is reported at once, whether or not the window is ever exposed;
    // the uploads themselves wait until a frame is on screen. Qt draws twice
    // before its first swap, so "after the first paint" is too soon.
    if (m_onScreen)
        m_uploading = KvexTextureManager::uploadNext();
    else
        KvexTextureManager::takePendingReads();
}
