// When a stage's registered textures go up to OpenGL, frame by frame, as its
// UploadPacing says: paced OnePerFrameOnceShown, from the second frame the
// finished image reads are taken, and once a frame is on screen one texture
// uploads per frame until none is left.
#pragma once

#include "textures/UploadPacing.h"

class UploadPacer
{
public:
    explicit UploadPacer(UploadPacing pacing)
        : m_pacing(pacing)
    {
    }

    UploadPacing pacing() const { return m_pacing; }

    // A frame of the stage reached the screen.
    void frameOnScreen() { m_onScreen = true; }
    // After each frame the stage painted, its context current.
    void framePainted();
    // A new context: what the last one held goes up again.
    void newContext() { m_uploading = true; }

private:
    UploadPacing m_pacing = UploadPacing::AtSetUp;
    bool m_onScreen = false;
    int m_framesPainted = 0;
    // Paced uploads still to do.
    bool m_uploading = true;
};
