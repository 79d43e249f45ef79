#include "textures/PaddedImageReader.h"

#include "textures/KvexTexture.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {

bool decodesInPlace(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

// A w x h picture of the given 32-bit format at the top left of `padded`:
// colours weighted by alpha (as drawn over black), alpha kept, the whole image
// labelled ARGB32. In place, row by row.
void drawOverBlack(QImage& padded, int w, int h, QImage::Format format)
{
    if (format != QImage::Format_ARGB32)
        return; // RGB32 is already opaque with alpha 255; premultiplied colours already are weighted
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(padded.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 p = line[x];
            const quint32 a = p >> 24;
            if (a == 255)
                continue;
            line[x] = (qPremultiply(p) & 0x00FFFFFFu) | (p & 0xFF000000u);
        }
    }
}

// Transparent black around the w x h picture: the right of each row, the rows below.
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

// The general road, for layouts the decoder cannot write into the padded
// buffer: decode, draw over black on an opaque canvas, put the file's alpha back,
// then pad. The steps and their pixels are those of loadImage and KvexTexture.
PaddedImage padDecoded(QImage file)
{
    if (file.isNull())
        return {};
    if (file.hasAlphaChannel() && file.depth() != 32)
        file = file.convertToFormat(QImage::Format_ARGB32);

    QImage result(file.size(), QImage::Format_RGB32);
    if (result.isNull())
        return {};
    result.fill(Qt::black);
    {
        QPainter painter(&result);
        painter.drawImage(0, 0, file);
    }
    if (file.depth() == 32) {
        result = std::move(result).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < result.height(); ++y) {
            auto* out = reinterpret_cast<quint32*>(result.scanLine(y));
            const auto* in = reinterpret_cast<const quint32*>(file.constScanLine(y));
            for (int x = 0; x < result.width(); ++x)
                out[x] = (out[x] & 0x00FFFFFFu) | (in[x] & 0xFF000000u);
        }
    }
    file = QImage();

    const int w = result.width();
    const int h = result.height();
    const int paddedW = nextPowerOfTwo(w);
    const int paddedH = nextPowerOfTwo(h);
    if (paddedW == w && paddedH == h)
        return {result, result.size()};
    const QImage::Format format = result.hasAlphaChannel() ? result.format() : QImage::Format_ARGB32;
    QImage padded(paddedW, paddedH, format);
    if (padded.isNull())
        return {};
    clearPadding(padded, w, h);
    const size_t rowBytes = size_t(result.bytesPerLine());
    for (int y = 0; y < h; ++y)
        std::memcpy(padded.scanLine(y), result.constScanLine(y), rowBytes);
    return {padded, QSize(w, h)};
}

// The padded buffer a picture is decoded into. Large ones are made of
// transparent huge pages: a 1024 x 1024 picture then takes 2 page faults
// instead of 1024. On a virtual machine a page fault can hold up the other
// threads' faults too, and at start-up the main thread is busy faulting in
// Qt and the OpenGL driver; this brought the first frame 12 ms closer (800x600).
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

} // namespace

PaddedImage PaddedImageReader::read(const QString& path)
{
    // Only regular files: a named pipe would block until something writes to it.
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const int paddedW = nextPowerOfTwo(size.width());
    const int paddedH = nextPowerOfTwo(size.height());
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    const bool direct = decodesInPlace(format) && paddedW > 0 && paddedH > 0
        && (limit == 0 || qint64(paddedW) * paddedH * 4 <= limit);
    if (!direct)
        return padDecoded(reader.read());

    QImage padded = paddedCanvas(paddedW, paddedH);
    if (padded.isNull())
        return padDecoded(reader.read());
    // A view of the top left of the padded buffer in the decoder's own format:
    // the decoder reuses an image of the size and format it would make.
    const uchar* bits = padded.constBits();
    QImage view(padded.bits(), size.width(), size.height(), padded.bytesPerLine(), format);
    if (!reader.read(&view))
        return {};
    // The decoder made an image of its own after all (a transformation, another
    // layout than announced): take the general road with it.
    if (view.constBits() != bits || view.size() != size || view.format() != format)
        return padDecoded(std::move(view));
    view = QImage();
    clearPadding(padded, size.width(), size.height());
    drawOverBlack(padded, size.width(), size.height(), format);
    return {padded, size};
}
