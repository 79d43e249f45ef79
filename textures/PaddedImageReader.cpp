#include "textures/PaddedImageReader.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

// The general road, for layouts the decoder cannot write into the padded
// buffer: decode, then the steps loadImage and KvexTexture take.
PaddedImage padDecoded(QImage file)
{
    return imagepipeline::pad(imagepipeline::overBlack(std::move(file)));
}

} // namespace

PaddedImage PaddedImageReader::read(const QString& path)
{
    // Only regular files: a named pipe would block until something writes to it.
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    // Without a readable header the decoder may still manage; nothing else
    // the reader says can be trusted then (Qt's JPEG reader leaves the format
    // unset when the header fails: a value outside the enumeration).
    if (!size.isValid())
        return padDecoded(reader.read());
    // Refused from the header alone: the padded buffer is the largest thing made.
    if (!imagepipeline::paddedFits(size.width(), size.height()))
        return {};
    const QImage::Format format = reader.imageFormat();
    const int paddedW = imagepipeline::nextPowerOfTwo(size.width());
    const int paddedH = imagepipeline::nextPowerOfTwo(size.height());
    // Only a 32-bit layout can be decoded straight into the padded buffer.
    if (!imagepipeline::isPacked32(format) || paddedW <= 0 || paddedH <= 0)
        return padDecoded(reader.read());

    QImage padded = imagepipeline::paddedCanvas(paddedW, paddedH);
    if (padded.isNull())
        return {};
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
    imagepipeline::clearPadding(padded, size.width(), size.height());
    imagepipeline::drawOverBlack(padded, size.width(), size.height(), format);
    return {padded, size};
}
