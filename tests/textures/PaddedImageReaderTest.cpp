// Reading image files straight into a texture's padded picture, on the calling
// thread or on the pool: the pixels, sizes and alpha must be exactly those of
// the established road (loadImage, then KvexTexture's padding), for every
// layout a file may come in, and a file that cannot be read must give the
// usual warning where the texture takes the picture, not before.
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/PaddedImageReader.h"
#include "textures/PendingImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <vector>

namespace {

void dispose(KvexTexture* texture)
{
    texture->retain();
    texture->release();
}

QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

// Every alpha value with colours that round differently when weighted by it.
QImage alphaRamp(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) & 255, (x * 3 + 5 * y) & 255, 255 - (x & 255), (x + 3 * y) & 255));
    }
    return image;
}

QStringList s_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        s_warnings << message;
}

// The first pixel where two pictures differ, or an empty string.
QString firstDifference(const QImage& got, const QImage& expected)
{
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (got.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return QString();
}

} // namespace

class PaddedImageReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsLoadImageAndPadding_data();
    void sameAsLoadImageAndPadding();
    void pendingTextureTakesThePicture_data();
    void pendingTextureTakesThePicture();
    void pendingUnreadableWarnsWhereTaken();
    void setImageDropsPendingRead();
    void takeReadsWhatThePoolHasNotStarted();
    void readHereOnlyWhatThePoolHasNotStarted();

private:
    QTemporaryDir m_dir;
};

void PaddedImageReaderTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(alphaRamp(300, 70).save(m_dir.filePath(QStringLiteral("ramp-300x70.png"))));
    QVERIFY(alphaRamp(64, 32).save(m_dir.filePath(QStringLiteral("ramp-64x32.png"))));
    QVERIFY(testimages::quadrants(200, 100, QImage::Format_RGB32).save(m_dir.filePath(QStringLiteral("rgb-200x100.png"))));
    QVERIFY(testimages::quadrants(64, 64, QImage::Format_RGB32).save(m_dir.filePath(QStringLiteral("rgb-64.png"))));
    QVERIFY(testimages::quadrants(40, 30, QImage::Format_RGB32).save(m_dir.filePath(QStringLiteral("q.jpg")), "JPEG", 90));
    QVERIFY(testimages::quadrants(64, 32, QImage::Format_RGB32).save(m_dir.filePath(QStringLiteral("q64.jpg")), "JPEG", 90));
    QVERIFY(alphaRamp(300, 70).convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .save(m_dir.filePath(QStringLiteral("ramp-premultiplied.png"))));
    QFile corrupt(m_dir.filePath(QStringLiteral("corrupt.png")));
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("\x89PNG\r\n\x1a\nnot a picture");
    corrupt.close();
    QFile whole(m_dir.filePath(QStringLiteral("ramp-300x70.png")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile truncated(m_dir.filePath(QStringLiteral("truncated.png")));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(bytes.left(bytes.size() / 2));
    truncated.close();
    // Noise, so that each read of it takes a while to decode.
    QVERIFY(testimages::noise(1024, 1024, 12345).save(m_dir.filePath(QStringLiteral("noise.png"))));
}

void PaddedImageReaderTest::sameAsLoadImageAndPadding_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name : {"ramp-300x70.png", "ramp-64x32.png", "rgb-200x100.png", "rgb-64.png", "q.jpg",
                             "q64.jpg", "ramp-premultiplied.png", "corrupt.png", "truncated.png", "absent.png"})
        QTest::newRow(name) << m_dir.filePath(QLatin1String(name));
    // Odd layouts: 16-bit, palette, grey, mono, CMYK, interlaced, BMP, PPM.
    const QDir corpus(sourceDir() + QStringLiteral("/fuzz/corpus/fuzz_image"));
    for (const QString& file : corpus.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(QStringLiteral("corpus/") + file)) << corpus.filePath(file);
    // The show's own pictures.
    const QDir data(sourceDir() + QStringLiteral("/data"));
    for (const QString& file : data.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(QStringLiteral("data/") + file)) << data.filePath(file);
}

void PaddedImageReaderTest::sameAsLoadImageAndPadding()
{
    QFETCH(QString, path);
    const QImage loaded = loadImage(path);
    const PaddedImage read = PaddedImageReader::read(path);
    if (loaded.isNull()) {
        QVERIFY(read.image.isNull());
        return;
    }
    if (loaded.size() == QSize(0, 0) || QFileInfo(path).size() == 0)
        QFAIL("fixture did not load");

    KvexTexture* reference = new KvexTexture(loaded, QStringLiteral("PaddedImageReaderTest.reference"));
    const QImage expected = reference->image();
    QCOMPARE(read.size, QSize(reference->width(), reference->height()));
    QCOMPARE(read.image.size(), expected.size());
    QCOMPARE(read.image.hasAlphaChannel(), expected.hasAlphaChannel());
    const QString difference = firstDifference(read.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    dispose(reference);
}

void PaddedImageReaderTest::pendingTextureTakesThePicture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("padded");
    QTest::addColumn<int>("components");
    QTest::newRow("PNG with alpha") << QStringLiteral("ramp-300x70.png") << QSize(300, 70) << QSize(512, 128) << 4;
    QTest::newRow("JPEG, padded") << QStringLiteral("q.jpg") << QSize(40, 30) << QSize(64, 32) << 4;
    QTest::newRow("RGB PNG, power of two") << QStringLiteral("rgb-64.png") << QSize(64, 64) << QSize(64, 64) << 4;
}

void PaddedImageReaderTest::pendingTextureTakesThePicture()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(QSize, padded);
    QFETCH(int, components);
    const QString path = m_dir.filePath(file);

    // Several at once, as at start-up: each must get its own picture.
    std::vector<KvexTexture*> textures;
    for (int i = 0; i < 6; ++i)
        textures.push_back(new KvexTexture(PendingImage::load(path), QStringLiteral("PaddedImageReaderTest.pending")));
    KvexTexture* reference = new KvexTexture(loadImage(path), QStringLiteral("PaddedImageReaderTest.reference"));
    for (KvexTexture* texture : textures) {
        QCOMPARE(texture->width(), size.width());
        QCOMPARE(texture->height(), size.height());
        QCOMPARE(texture->paddedSize(), padded);
        QCOMPARE(texture->components(), components);
        const QString difference = firstDifference(texture->image(), reference->image());
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        dispose(texture);
    }
    dispose(reference);
}

void PaddedImageReaderTest::pendingUnreadableWarnsWhereTaken()
{
    s_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    KvexTexture* missing = new KvexTexture(PendingImage::load(m_dir.filePath(QStringLiteral("absent.png"))),
                                           QStringLiteral("PaddedImageReaderTest.absent"));
    KvexTexture* corrupt = new KvexTexture(PendingImage::load(m_dir.filePath(QStringLiteral("corrupt.png"))),
                                           QStringLiteral("PaddedImageReaderTest.corrupt"));
    const QStringList beforeTaking = s_warnings;
    s_warnings.clear();
    missing->waitForImage();
    const QStringList missingTaken = s_warnings;
    s_warnings.clear();
    const bool corruptNull = corrupt->image().isNull();
    const int corruptWidth = corrupt->width();
    missing->waitForImage();
    qInstallMessageHandler(previous);

    QVERIFY2(!beforeTaking.contains(QStringLiteral("KvexTexture::setImage(): image is null.")),
             qPrintable(beforeTaking.join(QLatin1Char('\n'))));
    QCOMPARE(missingTaken, QStringList{QStringLiteral("KvexTexture::setImage(): image is null.")});
    // Once each: the later accessors and a second wait say nothing more.
    QCOMPARE(s_warnings.count(QStringLiteral("KvexTexture::setImage(): image is null.")), 1);
    QVERIFY(corruptNull);
    QCOMPARE(corruptWidth, -1);
    QVERIFY(missing->image().isNull());
    dispose(missing);
    dispose(corrupt);
}

void PaddedImageReaderTest::setImageDropsPendingRead()
{
    KvexTexture* texture = new KvexTexture(PendingImage::load(m_dir.filePath(QStringLiteral("ramp-300x70.png"))),
                                           QStringLiteral("PaddedImageReaderTest.replaced"));
    texture->setImage(testimages::quadrants(8, 4));
    QCOMPARE(texture->width(), 8);
    QCOMPARE(texture->paddedSize(), QSize(8, 4));
    QCOMPARE(texture->image().pixel(0, 0), testimages::topLeft);
    dispose(texture);
}

void PaddedImageReaderTest::takeReadsWhatThePoolHasNotStarted()
{
    const QString path = m_dir.filePath(QStringLiteral("noise.png"));
    const QImage noise(path);
    QCOMPARE(noise.size(), QSize(1024, 1024));

    // Many reads queued behind one another on the pool; the last one is needed
    // now. Taken off the queue, it is read here while the pool has come to a
    // few of the others; waited for, it would come only after the pool had
    // started every one before it, leaving at most a pool's width unfinished.
    const int queued = 8 * qMax(1, QThread::idealThreadCount());
    std::vector<PendingImage> reads;
    for (int i = 0; i < queued; ++i)
        reads.push_back(PendingImage::load(path));
    const PaddedImage last = reads.back().take();
    int unfinished = 0;
    for (int i = 0; i + 1 < queued; ++i)
        unfinished += reads[size_t(i)].isReady() ? 0 : 1;
    QCOMPARE(last.size, noise.size());
    QCOMPARE(last.image.pixel(5, 7), noise.pixel(5, 7));
    QVERIFY2(unfinished >= queued / 2, qPrintable(QStringLiteral("%1 of %2 unfinished").arg(unfinished).arg(queued - 1)));
    // The others still arrive whole.
    QCOMPARE(reads.front().take().size, noise.size());
}

// What the GUI thread does when the pool stalls: a read still queued is done
// here and is ready at once; a finished one, or none, is left alone.
void PaddedImageReaderTest::readHereOnlyWhatThePoolHasNotStarted()
{
    const QString path = m_dir.filePath(QStringLiteral("ramp-300x70.png"));
    const QString noise = m_dir.filePath(QStringLiteral("noise.png"));
    // Behind a pool's width of slow reads per thread, the last one queued has
    // not started.
    std::vector<PendingImage> reads;
    for (int i = 0; i < 8 * qMax(1, QThread::idealThreadCount()); ++i)
        reads.push_back(PendingImage::load(noise));
    PendingImage last = PendingImage::load(path);
    QVERIFY(last.readHereIfNotStarted());
    QVERIFY(last.isReady());
    QCOMPARE(last.take().size, QSize(300, 70));
    // Finished by the pool: nothing to read here.
    PendingImage done = PendingImage::load(path);
    QTRY_VERIFY_WITH_TIMEOUT(done.isReady(), 60000);
    QVERIFY(!done.readHereIfNotStarted());
    QCOMPARE(done.take().size, QSize(300, 70));
    QVERIFY(!PendingImage().readHereIfNotStarted());
    for (PendingImage& read : reads)
        QCOMPARE(read.take().size, QSize(1024, 1024));
}

QTEST_MAIN(PaddedImageReaderTest)
#include "PaddedImageReaderTest.moc"
