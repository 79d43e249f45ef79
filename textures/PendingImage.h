// An image file being read into a texture's padded picture on a small pool of
// low-priority threads, so that decoding overlaps the rest of start-up without
// slowing it. take() waits for it; a KvexTexture built from one takes it where
// it first needs the picture.
#pragma once

#include "textures/PaddedImageReader.h"

#include <QString>

#include <future>

class PendingImage
{
public:
    PendingImage() = default;
    // Starts reading path on the pool and returns at once.
    static PendingImage load(const QString& path);

    PendingImage(PendingImage&&) = default;
    PendingImage& operator=(PendingImage&&) = default;

    // True until take() has handed the result over.
    bool isPending() const { return m_future.valid(); }
    // True when take() would not wait: the read has finished (or nothing is pending).
    bool isReady() const;
    // Waits for the read and hands the result over (a null image on failure).
    PaddedImage take();

private:
    std::future<PaddedImage> m_future;
};
