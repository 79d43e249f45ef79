// Reads an image file straight into the picture a texture holds: padded to
// power-of-two sides (the picture at the top left, transparent black around
// it), colours drawn over black and the file's own alpha, the same pixels
// KvexTexture(loadImage(path)) holds: both take the steps of ImagePipeline.
// Safe on any thread: no QPixmap.
#pragma once

#include "textures/ImagePipeline.h"

#include <QString>

class PaddedImageReader
{
public:
    PaddedImageReader() = delete;

    // For the common 32-bit files the decoder writes into the padded buffer
    // itself, so the picture exists once; other layouts take one extra copy
    // that is gone before this returns. A picture whose padded size would
    // exceed QImageReader's allocation limit is refused with a warning
    // before anything is decoded or allocated.
    static PaddedImage read(const QString& path);
};
