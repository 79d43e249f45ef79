// The one road every picture file takes to a texture, in steps that the file
// reader, loadImage and KvexTexture share: decode, draw over black keeping the
// file's own alpha, pad to power-of-two sides within the allocation limit.
// Safe on any thread: no QPixmap, no QPainter.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

struct PaddedImage
{
    QImage image;  // padded; null when the file cannot be read or padded
    QSize size;    // the picture's own size inside it
};

namespace imagepipeline {

// Smallest power of two not below n (0 for n <= 0 and above 2^30).
int nextPowerOfTwo(int n);

// True for the layouts of one 32-bit word a pixel (RGB32, ARGB32 and its
// premultiplied form): what the decoders write, the pipeline rewrites in
// place and OpenGL takes as BGRA.
inline bool isPacked32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

// Decodes a regular file (never a pipe or a device, which could block); null
// when it cannot be read.
QImage decode(const QString& path);

// True when a w x h picture padded to power-of-two sides stays within
// QImageReader's allocation limit; otherwise warns (as Qt's reader does for a
// picture over the limit) and is false.
bool paddedFits(int w, int h);

// The top left w x h of a 32-bit image in `format` (RGB32, ARGB32 or its
// premultiplied form), rewritten in place as drawn over black: colours
// weighted by alpha, the alpha kept. The result is ARGB32 data.
void drawOverBlack(QImage& image, int w, int h, QImage::Format format);

// A decoded picture as the display shows it: ARGB32, drawn over black, the
// file's own alpha kept (255 where it has none). Null in, null out.
QImage overBlack(QImage picture);

// A w x h picture at the top left of a padded buffer: transparent black around it.
void clearPadding(QImage& padded, int w, int h);

// An empty ARGB32 buffer for a padded picture (large ones on huge pages).
QImage paddedCanvas(int w, int h);

// Pads a picture to power-of-two sides, the picture at the top left and
// transparent black around it; sides that already are powers of two are kept
// as they are, shared. Layouts other than (A)RGB32 are converted first. Null (with paddedFits()'s warning) when the padded picture would
// exceed the allocation limit, or when the picture is null.
PaddedImage pad(const QImage& picture);

} // namespace imagepipeline
