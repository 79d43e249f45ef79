// Fuzzes reading an image file as the show does: PaddedImageReader (what the
// read pool runs for every picture the show reads), straight into the padded
// picture, with its size arithmetic and the allocation limit. The result must
// be null, or the picture padded to power-of-two sides with transparent black
// around it, the same pixels as the general road (decode, draw over black,
// pad) gives. Nothing uploads: OpenGL plays no part in what a file can do to us.
#include "textures/ImagePipeline.h"
#include "textures/PaddedImageReader.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString s_path;
constexpr int kLimitMb = 32;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_image: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The image plug-ins (JPEG, and whatever else Qt finds) load as in the show.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    // Keeps each input within a few hundred MB; the code paths are the same
    // as with Qt's default limit, just reached by smaller headers.
    QImageReader::setAllocationLimit(kLimitMb);
    // Quiet: a million refusals would only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const char* dir = getenv("TMPDIR");
    s_path = QString::fromLocal8Bit(dir ? dir : "/tmp") + QStringLiteral("/fuzz_image-%1.img").arg(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(s_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const PaddedImage read = PaddedImageReader::read(s_path);
    if (read.image.isNull())
        return 0;
    const QImage& padded = read.image;
    const int w = read.size.width();
    const int h = read.size.height();
    if (w < 1 || h < 1 || padded.width() != imagepipeline::nextPowerOfTwo(w)
        || padded.height() != imagepipeline::nextPowerOfTwo(h))
        fail("padded size is not the picture's rounded up to powers of two");
    if (qint64(padded.width()) * padded.height() * 4 > qint64(kLimitMb) * 1024 * 1024)
        fail("padded picture over the allocation limit");
    if (padded.depth() != 32)
        fail("padded picture not 32 bits deep");
    for (int y = 0; y < padded.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(padded.constScanLine(y));
        for (int x = y < h ? w : 0; x < padded.width(); ++x) {
            if (line[x] != 0)
                fail("padding not transparent black");
        }
    }
    // The general road, from the same bytes, gives the same picture.
    const PaddedImage general = imagepipeline::pad(imagepipeline::overBlack(imagepipeline::decode(s_path)));
    if (!general.image.isNull() && general.size == read.size) {
        for (int y = 0; y < h; ++y) {
            const auto* a = reinterpret_cast<const quint32*>(padded.constScanLine(y));
            const auto* b = reinterpret_cast<const quint32*>(general.image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                if (a[x] != b[x])
                    fail("the read and the general road differ");
            }
        }
    }
    return 0;
}
