// Reads an image file straight into the picture a texture holds: padded to
// power-of-two sides (the picture at the top left, transparent black around
// it), colours drawn over black and the file's own alpha, the same pixels
// KvexTexture(loadImage(path)) holds. Safe on any thread: no QPixmap.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

struct PaddedImage
{
    QImage image;  // padded; null when the file cannot be read or padded
    QSize size;    // the picture's own size inside it
};

class PaddedImageReader
{
public:
    PaddedImageReader() = delete;

    // For the common 32-bit files the decoder writes into the padded buffer
    // itself, so the picture exists once; other layouts take one extra copy
    // that is gone before this returns.
    static PaddedImage read(const QString& path);
};
