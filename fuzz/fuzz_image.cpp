// Fuzzes reading an image file and making a texture of it (padding to
// power-of-two sides), as the show does with every file under data/. Nothing
// uploads: OpenGL plays no part in what a file can do to us.
#include "textures/KvexTexture.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString s_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // loadImage draws through QPixmap, which needs a GUI application.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    // Keeps each input within a few hundred MB of memory (the padded copy can
    // be four times the decoded picture); the code paths are the same as with
    // Qt's default limit.
    QImageReader::setAllocationLimit(32);
    // Quiet: a million "image is null" lines would only slow the run down.
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    qSetMessagePattern(QString());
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
    const QImage image = loadImage(s_path);
    // The texture keeps a null image (with its warning) or pads the picture.
    auto* texture = new KvexTexture(image, QStringLiteral("fuzz"));
    if (!image.isNull()) {
        const QImage& padded = texture->image();
        if (texture->width() != image.width() || texture->height() != image.height()
            || padded.width() != nextPowerOfTwo(image.width()) || padded.height() != nextPowerOfTwo(image.height())
            || (padded.width() > 0 && padded.pixel(0, 0) != image.convertToFormat(padded.format()).pixel(0, 0)))
            abort();
    }
    texture->retain();
    texture->release();
    return 0;
}
