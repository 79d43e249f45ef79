// Image files the show might be given instead of its own: broken, cut short,
// in unusual layouts, or declaring sizes that do not fit in memory. Read as
// the show reads them (PendingImage on the read pool, into the texture's
// padded picture), and by loadImage and KvexTexture, which share the steps:
// a null image (and the usual warnings) or a correct texture, keeping the
// file's alpha; never a crash.
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/PendingImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

namespace {

void dispose(KvexTexture* texture)
{
    texture->retain();
    texture->release();
}

// The texture the show makes of a file: read on the pool, taken here.
KvexTexture* shownTexture(const QString& path, const QString& name)
{
    auto* texture = new KvexTexture(PendingImage::load(path), name);
    texture->waitForImage();
    return texture;
}

QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format, quality) ? bytes : QByteArray();
}

// PNG chunk: length, type, data, CRC-32 over type and data.
QByteArray pngChunk(const char type[4], const QByteArray& data)
{
    static quint32 table[256];
    if (table[1] == 0) {
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : body)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += body;
    QByteArray tail(4, '\0');
    qToBigEndian(crc, tail.data());
    return chunk + tail;
}

// A PNG from raw (already filtered) scanline bytes; Qt writes neither
// interlaced files nor bomb-like ones, so these are put together by hand.
QByteArray pngFile(quint32 width, quint32 height, quint8 bitDepth, quint8 colourType, quint8 interlace,
                   const QByteArray& raw)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = char(bitDepth);
    header[9] = char(colourType);
    header[12] = char(interlace);
    // qCompress puts a 4-byte length before the zlib stream.
    const QByteArray zlib = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib)
        + pngChunk("IEND", QByteArray());
}

// An Adam7-interlaced 8-bit RGBA PNG of `image`.
QByteArray interlacedPng(const QImage& image)
{
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray raw;
    for (const auto& pass : passes) {
        for (int y = pass[1]; y < image.height(); y += pass[3]) {
            if (pass[0] >= image.width())
                continue;
            raw += '\0'; // filter: none
            for (int x = pass[0]; x < image.width(); x += pass[2]) {
                const QRgb p = image.pixel(x, y);
                raw += char(qRed(p));
                raw += char(qGreen(p));
                raw += char(qBlue(p));
                raw += char(qAlpha(p));
            }
        }
    }
    return pngFile(image.width(), image.height(), 8, 6, 1, raw);
}

// A baseline 16 x 16 JPEG with four components and Adobe's marker (transform
// 0): CMYK as print software writes it. Qt cannot write one. Every block holds
// only a zero DC difference, so each component is a flat mid-grey; one
// one-bit Huffman code per table keeps the entropy data to zero bits.
QByteArray cmykJpeg()
{
    auto segment = [](quint8 marker, const QByteArray& body) {
        QByteArray s;
        s += char(0xFF);
        s += char(marker);
        s += char((body.size() + 2) >> 8);
        s += char((body.size() + 2) & 0xFF);
        return s + body;
    };
    QByteArray adobe("Adobe\x00\x64\x00\x00\x00\x00\x00", 12);
    QByteArray quant(1, '\0');
    quant += QByteArray(64, '\1');
    QByteArray frame("\x08\x00\x10\x00\x10\x04", 6);
    for (char id = 1; id <= 4; ++id)
        frame += QByteArray() + id + char(0x11) + char(0);
    QByteArray huffman;
    for (char tableClass : {char(0x00), char(0x10)}) {
        huffman += tableClass;
        huffman += char(1); // one code of length 1 ...
        huffman += QByteArray(15, '\0');
        huffman += char(0); // ... for symbol 0: DC "no difference", AC "end of block"
    }
    QByteArray scan(1, '\4');
    for (char id = 1; id <= 4; ++id)
        scan += QByteArray() + id + char(0);
    scan += QByteArray("\x00\x3f\x00", 3);
    // 4 MCUs x 4 blocks x 2 bits of zeros.
    const QByteArray entropy(4, '\0');
    return QByteArray("\xFF\xD8", 2) + segment(0xEE, adobe) + segment(0xDB, quant) + segment(0xC0, frame)
        + segment(0xC4, huffman) + segment(0xDA, scan) + entropy + QByteArray("\xFF\xD9", 2);
}

QImage quadrantsWithAlpha(int w, int h)
{
    QImage image = testimages::quadrants(w, h);
    image.setPixel(1, 1, qRgba(255, 255, 255, 128));
    image.setPixel(w - 2, h - 2, qRgba(0, 255, 0, 0));
    return image;
}

} // namespace

class BadImageTest : public QObject
{
    Q_OBJECT

private slots:
    void unreadableGivesNull_data();
    void unreadableGivesNull();
    void specialFilesGiveNull();
    void oddLayoutsLoad_data();
    void oddLayoutsLoad();
    void truncatedJpegGivesNullOrItsSize();
    void hugeDeclaredSizeGivesNull_data();
    void hugeDeclaredSizeGivesNull();
    void paddedOverTheLimitGivesNull();

private:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    QTemporaryDir m_dir;
};

void BadImageTest::unreadableGivesNull_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray jpeg = encode(testimages::quadrants(64, 48, QImage::Format_RGB32), "JPEG", 90);
    const QByteArray png = encode(quadrantsWithAlpha(40, 30), "PNG");
    QVERIFY(!jpeg.isEmpty() && !png.isEmpty());
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) * 2654435761u >> 24);

    QTest::newRow("jpeg header then noise") << "noise.jpg" << jpeg.left(20) + noise;
    QTest::newRow("jpeg cut in its header") << "header.jpg" << jpeg.left(100);
    QTest::newRow("png signature only") << "signature.png" << png.left(8);
    QTest::newRow("png header then noise") << "noise.png" << png.left(33) + noise;
    QTest::newRow("png cut before the image data") << "noidat.png" << png.left(33);
    QTest::newRow("png with a broken CRC") << "crc.png" << [&] {
        QByteArray broken = png;
        broken[29] = char(broken[29] ^ 0x55); // inside IHDR's CRC
        return broken;
    }();
}

void BadImageTest::unreadableGivesNull()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = write(name, bytes);
    QVERIFY(!path.isEmpty());

    const QImage image = loadImage(path);
    QVERIFY(image.isNull());
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* texture = new KvexTexture(image, QStringLiteral("BadImageTest.unreadable"));
    QVERIFY(texture->image().isNull());
    QCOMPARE(texture->width(), -1);
    dispose(texture);

    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* shown = shownTexture(path, QStringLiteral("BadImageTest.unreadable.shown"));
    QVERIFY(shown->image().isNull());
    QCOMPARE(shown->width(), -1);
    dispose(shown);
}

void BadImageTest::specialFilesGiveNull()
{
    // A named pipe that nobody writes to: reading it would block for ever.
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.png"));
    QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(loadImage(pipe).isNull());
    QVERIFY(PaddedImageReader::read(pipe).image.isNull());
    // A file that opens but fails to read (even for root).
    const QString failing = m_dir.filePath(QStringLiteral("failing.png"));
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), failing));
    QVERIFY(loadImage(failing).isNull());
    QVERIFY(PaddedImageReader::read(failing).image.isNull());
}

void BadImageTest::oddLayoutsLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QImage>("expected"); // what the pixels should be
    QTest::addColumn<int>("tolerance");   // lossy formats differ a little
    QTest::addColumn<bool>("alpha");      // the file carries alpha

    const QImage argb = quadrantsWithAlpha(40, 30);

    QTest::newRow("16-bit RGBA png") << encode(argb.convertToFormat(QImage::Format_RGBA64), "PNG") << "rgba64.png"
                                     << argb << 0 << true;

    // Built by hand: Qt's own conversion to a palette drops partial alpha.
    QImage palette(40, 30, QImage::Format_Indexed8);
    palette.setColorTable({testimages::topLeft, testimages::topRight, testimages::bottomLeft, testimages::bottomRight,
                           qRgba(255, 255, 255, 128), qRgba(0, 255, 0, 0)});
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x)
            palette.setPixel(x, y, (y < 15 ? 0 : 2) + (x < 20 ? 0 : 1));
    }
    palette.setPixel(1, 1, 4);
    palette.setPixel(38, 28, 5);
    QTest::newRow("palette png with transparency") << encode(palette, "PNG") << "palette-alpha.png"
                                                   << palette.convertToFormat(QImage::Format_ARGB32) << 0 << true;

    const QImage opaque = testimages::quadrants(40, 30, QImage::Format_RGB32);
    const QImage opaquePalette = opaque.convertToFormat(QImage::Format_Indexed8);
    QVERIFY(!opaquePalette.hasAlphaChannel());
    QTest::newRow("palette png without transparency") << encode(opaquePalette, "PNG") << "palette.png" << opaque << 0
                                                      << false;

    QImage grey(32, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = x < 16 ? (y < 8 ? 30 : 200) : (y < 8 ? 120 : 250);
    }
    QTest::newRow("grey jpeg") << encode(grey, "JPEG", 100) << "grey.jpg" << grey.convertToFormat(QImage::Format_RGB32)
                               << 6 << false;

    const QImage interlaceSource = quadrantsWithAlpha(13, 11);
    QTest::newRow("interlaced png") << interlacedPng(interlaceSource) << "interlaced.png" << interlaceSource << 0
                                    << true;

    QTest::newRow("cmyk jpeg") << cmykJpeg() << "cmyk.jpg" << QImage() << 0 << false;
}

void BadImageTest::oddLayoutsLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QImage, expected);
    QFETCH(int, tolerance);
    QFETCH(bool, alpha);
    QVERIFY(!bytes.isEmpty());
    const QString path = write(name, bytes);
    QVERIFY(!path.isEmpty());

    const QImage image = loadImage(path);
    QVERIFY(!image.isNull());
    if (!expected.isNull()) {
        QCOMPARE(image.size(), expected.size());
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb want = expected.pixel(x, y);
                const QRgb got = image.pixel(x, y);
                QCOMPARE(qAlpha(got), alpha ? qAlpha(want) : 255);
                // Drawn over black: colour weighted by its alpha.
                const QRgb weighted = qRgb(qRed(want) * qAlpha(want) / 255, qGreen(want) * qAlpha(want) / 255,
                                           qBlue(want) * qAlpha(want) / 255);
                KALMORIX_COMPARE_COLOR(got, weighted, tolerance + (qAlpha(want) % 255 ? 1 : 0));
            }
        }
    } else {
        // No reference colour of our own for CMYK: one flat, opaque colour.
        QCOMPARE(image.size(), QSize(16, 16));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QCOMPARE(qAlpha(image.pixel(x, y)), 255);
                QCOMPARE(image.pixel(x, y), image.pixel(0, 0));
            }
        }
    }

    // The texture pads to power-of-two sides, picture at the top left, and
    // uploads alpha whenever the file has it.
    KvexTexture* texture = new KvexTexture(image, QStringLiteral("BadImageTest.odd.") + name);
    QCOMPARE(texture->width(), image.width());
    QCOMPARE(texture->height(), image.height());
    QCOMPARE(texture->image().size(),
             QSize(::nextPowerOfTwo(image.width()), ::nextPowerOfTwo(image.height())));
    if (alpha)
        QCOMPARE(texture->components(), 4);
    for (const QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                           QPoint(image.width() - 1, image.height() - 1), QPoint(1, 1)})
        QCOMPARE(texture->image().pixel(p) | (alpha ? 0u : 0xFF000000u), image.pixel(p) | (alpha ? 0u : 0xFF000000u));

    // The show's read holds the same picture, padding included.
    KvexTexture* shown = shownTexture(path, QStringLiteral("BadImageTest.odd.shown.") + name);
    QCOMPARE(shown->width(), image.width());
    QCOMPARE(shown->height(), image.height());
    QCOMPARE(shown->image(), texture->image().convertToFormat(shown->image().format()));
    dispose(shown);
    dispose(texture);
}

void BadImageTest::truncatedJpegGivesNullOrItsSize()
{
    // libjpeg fills what is missing at the end of a cut file (Qt warns about
    // it): the whole picture with the top intact, or nothing. Either is fine;
    // a picture of another size, or a crash, is not.
    const QImage source = testimages::quadrants(256, 192, QImage::Format_RGB32);
    const QByteArray jpeg = encode(source, "JPEG", 100);
    const QString path = write(QStringLiteral("truncated.jpg"), jpeg.left(jpeg.size() * 2 / 3));
    QVERIFY(!path.isEmpty());
    const QImage image = loadImage(path);
    if (image.isNull())
        return;
    QCOMPARE(image.size(), source.size());
    KALMORIX_COMPARE_COLOR(image.pixel(64, 16), testimages::topLeft, 8);
    KALMORIX_COMPARE_COLOR(image.pixel(192, 16), testimages::topRight, 8);
    QCOMPARE(qAlpha(image.pixel(255, 191)), 255);
    // The show's read gives the same, or nothing.
    KvexTexture* shown = shownTexture(path, QStringLiteral("BadImageTest.truncated.shown"));
    if (!shown->image().isNull()) {
        QCOMPARE(shown->width(), source.width());
        QCOMPARE(shown->image().copy(0, 0, 256, 192), image);
    }
    dispose(shown);
}

void BadImageTest::hugeDeclaredSizeGivesNull_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // 60000 x 60000 RGBA with a few bytes of image data: the reader refuses
    // it before allocating anything.
    QTest::newRow("60000x60000 rgba, tiny data") << pngFile(60000, 60000, 8, 6, 0, QByteArray(64, '\0'));
    // A real, fully decodable 1-bit 30000 x 30000 picture (a ~110 KB file):
    // small as read, 3.6 GB once made 32 bits deep. Qt's reader counts it at
    // 32 bits and refuses it too, which keeps loadImage's copies in bounds.
    QByteArray rows;
    const int rowBytes = 1 + 30000 / 8;
    rows.fill('\0', qsizetype(rowBytes) * 30000);
    QTest::newRow("30000x30000 1-bit, all there") << pngFile(30000, 30000, 1, 0, 0, rows);
}

void BadImageTest::hugeDeclaredSizeGivesNull()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(QStringLiteral("huge.png"), bytes);
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).size() < 200 * 1024);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("allocation limit")));
    const QImage image = loadImage(path);
    QVERIFY(image.isNull());
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* texture = new KvexTexture(image, QStringLiteral("BadImageTest.huge"));
    QVERIFY(texture->image().isNull());
    dispose(texture);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("allocation limit")));
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* shown = shownTexture(path, QStringLiteral("BadImageTest.huge.shown"));
    QVERIFY(shown->image().isNull());
    dispose(shown);
}

void BadImageTest::paddedOverTheLimitGivesNull()
{
    // 513 x 300 decodes to 0.6 MB, within a 1 MB limit; padded to 1024 x 512
    // it would take 2 MB. Refused with the usual two warnings, by every road.
    const QString path = write(QStringLiteral("wide.png"), encode(testimages::quadrants(513, 300), "PNG"));
    QVERIFY(!path.isEmpty());
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    const auto restore = qScopeGuard([previousLimit] { QImageReader::setAllocationLimit(previousLimit); });

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("allocation limit")));
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* shown = shownTexture(path, QStringLiteral("BadImageTest.wide.shown"));
    QVERIFY(shown->image().isNull());
    dispose(shown);

    const QImage image = loadImage(path);
    QCOMPARE(image.size(), QSize(513, 300));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("allocation limit")));
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* texture = new KvexTexture(image, QStringLiteral("BadImageTest.wide"));
    QVERIFY(texture->image().isNull());
    dispose(texture);

    // One pixel narrower it pads to 512 x 512 (1 MB) and fits.
    const QString fits = write(QStringLiteral("fits.png"), encode(testimages::quadrants(512, 300), "PNG"));
    KvexTexture* fitting = shownTexture(fits, QStringLiteral("BadImageTest.fits.shown"));
    QCOMPARE(fitting->paddedSize(), QSize(512, 512));
    dispose(fitting);
}

QTEST_MAIN(BadImageTest)
#include "BadImageTest.moc"
