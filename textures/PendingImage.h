// An image file being read into a texture's padded picture on a small pool of
// low-priority threads, so that decoding overlaps the rest of start-up without
// slowing it. take() hands the picture over; a KvexTexture built from one
// takes it where it first needs the picture.
#pragma once

#include "textures/PaddedImageReader.h"

#include <QString>

#include <memory>

class PendingImage
{
public:
    PendingImage() = default;
    // Queues reading path on the pool and returns at once.
    static PendingImage load(const QString& path);

    PendingImage(PendingImage&&) = default;
    PendingImage& operator=(PendingImage&&) = default;

    // True until take() has handed the result over.
    bool isPending() const { return m_read != nullptr; }
    // True when the pool has finished the read (or nothing is pending).
    bool isReady() const;
    // True from when a read begins (on the pool or at a caller) until it finishes.
    bool isUnderWay() const;
    // Hands the result over (a null image on failure). A read the pool has
    // not started yet is taken off the queue and done here, at the caller's
    // priority, instead of waited for behind the others; one already under
    // way is waited for.
    PaddedImage take();
    // Reads the file here, at the caller's priority, when the pool has not
    // started on it (true: the read is then ready); false, having waited for
    // nothing, when the pool has it or nothing is pending.
    bool readHereIfNotStarted();

private:
    struct Read;
    std::shared_ptr<Read> m_read;
};
