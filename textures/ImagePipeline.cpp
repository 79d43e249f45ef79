#include "textures/ImagePipeline.h"

#include <QFileInfo>
#include <QImageReader>
#include <QtDebug>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace imagepipeline {

int nextPowerOfTwo(int n)
{
    if (n < 0)
        return 0;
    // Smear the highest set bit of n - 1 into every lower bit; 0 gives -1 + 1 = 0.
    int m = n - 1;
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    m |= m >> 16;
    // Above 2^30 no power of two fits in an int: avoid the signed overflow.
    if (m == INT_MAX)
        return 0;
    return m + 1;
}

QImage decode(const QString& path)
{
    // Only regular files: opening a named pipe would block until something
    // writes to it, and the show would hang before its window ever opens.
    QImage file;
    if (!QFileInfo(path).isFile())
        return QImage();
    // Qt's reader refuses a picture over its allocation limit with a warning,
    // but one whose 32-bit pixels a qsizetype cannot count (over 2 GiB, on a
    // 32-bit machine) without a word: said here, as the limit it is.
    const QSize declared = QImageReader(path).size();
    constexpr qint64 kAddressable = std::numeric_limits<qsizetype>::max();
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > kAddressable) {
        qWarning("ImagePipeline: Rejecting a %dx%d image as it exceeds this machine's allocation limit of %lld megabytes",
                 declared.width(), declared.height(), kAddressable >> 20);
        return QImage();
    }
    if (!file.load(path))
        return QImage();
    return file;
}

bool paddedFits(int w, int h)
{
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0)
        return true;
    const qint64 bytes = qint64(nextPowerOfTwo(w)) * nextPowerOfTwo(h) * 4;
    if (bytes <= qint64(limitMb) * 1024 * 1024)
        return true;
    qWarning("PaddedImage: Rejecting a %dx%d image as its padded size exceeds the current allocation limit of %d megabytes",
             w, h, limitMb);
    return false;
}

void drawOverBlack(QImage& image, int w, int h, QImage::Format format)
{
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 p = line[x];
            if (format == QImage::Format_RGB32) {
                // Qt's RGB32 keeps 0xFF there, but a decoder writing into a
                // buffer of ours need not.
                line[x] = p | 0xFF000000u;
            } else if (format == QImage::Format_ARGB32 && p >> 24 != 255) {
                line[x] = (qPremultiply(p) & 0x00FFFFFFu) | (p & 0xFF000000u);
            }
            // Premultiplied colours already are weighted by their alpha.
        }
    }
}

QImage overBlack(QImage picture)
{
    if (picture.isNull())
        return QImage();
    QImage::Format format = picture.format();
    if (!isPacked32(format)) {
        // Palettes, grey, 16-bit and CMYK layouts: Qt's conversion keeps
        // their alpha, if any.
        format = picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        picture = std::move(picture).convertToFormat(format);
        if (picture.isNull())
            return QImage();
    }
    drawOverBlack(picture, picture.width(), picture.height(), format);
    picture.reinterpretAsFormat(QImage::Format_ARGB32);
    return picture;
}

void clearPadding(QImage& padded, int w, int h)
{
    const size_t rowTail = size_t(padded.width() - w) * 4;
    if (rowTail > 0) {
        for (int y = 0; y < h; ++y)
            std::memset(padded.scanLine(y) + size_t(w) * 4, 0, rowTail);
    }
    for (int y = h; y < padded.height(); ++y)
        std::memset(padded.scanLine(y), 0, size_t(padded.bytesPerLine()));
}

// Large buffers are made of transparent huge pages: a 1024 x 1024 picture
// then takes 2 page faults instead of 1024. On a virtual machine a page fault
// can hold up the other threads' faults too, and at start-up the main thread
// is busy faulting in Qt and the OpenGL driver; this brought the first frame
// 12 ms closer (800x600).
QImage paddedCanvas(int w, int h)
{
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    if (bytes < kHugePage)
        return QImage(w, h, QImage::Format_ARGB32);
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* data = std::aligned_alloc(kHugePage, rounded);
    if (!data)
        return QImage();
    // Only advice: without huge pages the buffer works the same.
    madvise(data, rounded, MADV_HUGEPAGE);
    return QImage(static_cast<uchar*>(data), w, h, qsizetype(w) * 4, QImage::Format_ARGB32, std::free, data);
}

PaddedImage pad(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const int w = picture.width();
    const int h = picture.height();
    const int paddedW = nextPowerOfTwo(w);
    const int paddedH = nextPowerOfTwo(h);
    if (paddedW == w && paddedH == h)
        return {picture, picture.size()};
    if (paddedW <= 0 || paddedH <= 0 || !paddedFits(w, h))
        return {};
    const QImage source = isPacked32(picture.format())
        ? picture
        : picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (source.isNull())
        return {};
    QImage padded = paddedCanvas(paddedW, paddedH);
    if (padded.isNull())
        return {};
    // An opaque layout becomes ARGB32 (alpha 255 in the picture, 0 around
    // it); one with alpha keeps its own.
    if (source.hasAlphaChannel())
        padded.reinterpretAsFormat(source.format());
    clearPadding(padded, w, h);
    const size_t rowBytes = size_t(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(padded.scanLine(y), source.constScanLine(y), rowBytes);
    if (!source.hasAlphaChannel()) {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<quint32*>(padded.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] |= 0xFF000000u;
        }
    }
    return {padded, QSize(w, h)};
}

} // namespace imagepipeline
