// Texture and registry behaviour that needs no OpenGL context: power-of-two
// arithmetic, padding, image loading and the registry before OpenGL is ready.
// Nothing here may upload, so the registry stays in its first phase throughout.
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

namespace {

// Textures are only ever freed through their count.
void dispose(KvexTexture* texture)
{
    // A new texture starts at count 0, so this pair takes it 0, 1, 0, and reaching 0 is what frees
    // it. The caller must not use the pointer afterwards.
    texture->retain();
    texture->release();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each test from the _data
// slot that shares its name. The registry outlives the single test, so the registry tests take out
// again the names they put in.
class TextureTest : public QObject
{
    Q_OBJECT

private slots:
    void nextPowerOfTwo_data();
    void nextPowerOfTwo();
    void padding_data();
    void padding();
    void nullImageKeepsPicture();
    void loadPngKeepsAlpha();
    void loadJpegIsOpaque();
    void loadUnreadable_data();
    void loadUnreadable();
    void registryCounts();
    void registryNameInUse();
    void registryBeforeGLReadyDoesNotUpload();

private:
    // One directory serves all the tests, so file names must not clash. In particular nothing may
    // create missing.png, which loadUnreadable() expects to be absent.
    QTemporaryDir m_dir;
};

void TextureTest::nextPowerOfTwo_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expected");
    // Computing n - 1 would overflow here, so negative input has to be turned away before the
    // subtraction.
    QTest::newRow("INT_MIN") << INT_MIN << 0;
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("3") << 3 << 4;
    QTest::newRow("5") << 5 << 8;
    // 599 is 1001010111 in binary; smearing its highest bit downwards gives 1023, and adding 1
    // gives 1024.
    QTest::newRow("600") << 600 << 1024;
    QTest::newRow("1024") << 1024 << 1024;
    // The largest result an int can hold: 2^30 - 1 already has all its lower bits set, so adding 1
    // returns n itself.
    QTest::newRow("2^30") << (1 << 30) << (1 << 30);
    // The next power would be 2^31, which does not fit in an int, so 0 reports that there is no
    // answer.
    QTest::newRow("2^30 + 1") << (1 << 30) + 1 << 0;
    QTest::newRow("INT_MAX") << INT_MAX << 0;
}

void TextureTest::nextPowerOfTwo()
{
    QFETCH(int, n);
    QFETCH(int, expected);
    // The leading :: is needed: inside the class the plain name finds this slot, which takes no
    // arguments, and hides the function under test.
    QCOMPARE(::nextPowerOfTwo(n), expected);
}

void TextureTest::padding_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QSize>("padded");
    QTest::addColumn<int>("components");
    QTest::newRow("256x256 alpha") << QSize(256, 256) << QImage::Format_ARGB32 << QSize(256, 256) << 4;
    // Three components need both an opaque picture and sides that are powers of two already. The
    // 200x100 opaque row gets four, because the transparent border added to reach 256x128 needs
    // alpha.
    QTest::newRow("256x256 opaque") << QSize(256, 256) << QImage::Format_RGB32 << QSize(256, 256) << 3;
    QTest::newRow("200x100 alpha") << QSize(200, 100) << QImage::Format_ARGB32 << QSize(256, 128) << 4;
    QTest::newRow("200x100 opaque") << QSize(200, 100) << QImage::Format_RGB32 << QSize(256, 128) << 4;
    QTest::newRow("1x1 opaque") << QSize(1, 1) << QImage::Format_RGB32 << QSize(1, 1) << 3;
}

void TextureTest::padding()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QFETCH(QSize, padded);
    QFETCH(int, components);

    QImage source = testimages::quadrants(size.width(), size.height(), format);
    // A translucent pixel in the corner that touches the padding shows that the copy keeps colour
    // and alpha as they are, right up to the picture's edge. It has to be set before the texture
    // is built from the image.
    if (source.hasAlphaChannel())
        source.setPixel(size.width() - 1, size.height() - 1, qRgba(10, 20, 30, 128));

    KvexTexture* texture = new KvexTexture(source, QStringLiteral("TextureTest.padding"));
    QCOMPARE(texture->width(), size.width());
    // The texture reports the size of the picture, while its image has the padded size: 200x100
    // against 256x128.
    QCOMPARE(texture->height(), size.height());
    QCOMPARE(texture->image().size(), padded);
    QCOMPARE(texture->components(), components);
    QCOMPARE(texture->glTexture(), GLuint(0));

    const QImage& image = texture->image();
    // Equal addresses prove the sharing. constBits() matters here, since bits() on a shared image
    // would detach it and give a new address.
    if (padded == size) {
        // Power-of-two sides: shared, not copied.
        QCOMPARE(image.constBits(), source.constBits());
    } else {
        QVERIFY(image.hasAlphaChannel());
        for (int y = 0; y < padded.height(); ++y) {
            for (int x = 0; x < padded.width(); ++x) {
                // The picture sits at the top left, so for 200x100 every pixel with x from 200 or
                // y from 100 must be transparent black.
                const QRgb expected = x < size.width() && y < size.height() ? source.pixel(x, y) : 0u;
                if (image.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(image.pixel(x, y), 8, 16, QLatin1Char('0'))
                                         .arg(expected, 8, 16, QLatin1Char('0'))));
            }
        }
    }
    dispose(texture);
}

void TextureTest::nullImageKeepsPicture()
{
    // The expected message must be announced before the call that logs it; the test also fails if
    // the warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* empty = new KvexTexture(QImage(), QStringLiteral("TextureTest.null.empty"));
    QVERIFY(empty->image().isNull());
    // A texture that never received a picture reports -1 for both sides, not 0.
    QCOMPARE(empty->width(), -1);
    QCOMPARE(empty->height(), -1);
    dispose(empty);

    KvexTexture* texture = new KvexTexture(testimages::quadrants(200, 100), QStringLiteral("TextureTest.null"));
    // This copy shares its pixels, but a write through either image detaches it first, so it still
    // shows the old state after the call.
    const QImage before = texture->image();
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    texture->setImage(QImage());
    QCOMPARE(texture->image(), before);
    QCOMPARE(texture->width(), 200);
    QCOMPARE(texture->height(), 100);
    dispose(texture);
}

void TextureTest::loadPngKeepsAlpha()
{
    QImage source = testimages::quadrants(40, 30);
    // Alpha 0, 128 and 1 cover the invisible, the half-transparent and the barely visible case.
    // The four corners stay untouched for the colour checks below.
    source.setPixel(2, 2, qRgba(0, 255, 0, 0));     // invisible, with a colour
    source.setPixel(3, 2, qRgba(255, 255, 255, 128));
    source.setPixel(4, 2, qRgba(255, 0, 255, 1));
    const QString path = m_dir.filePath(QStringLiteral("alpha.png"));
    QVERIFY(source.save(path));

    const QImage image = loadImage(path);
    QCOMPARE(image.size(), source.size());
    QCOMPARE(image.depth(), 32);
    QVERIFY(image.hasAlphaChannel());
    // Only alpha is compared here, because drawing over black darkens translucent pixels: white at
    // alpha 128 becomes grey 128.
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), qAlpha(source.pixel(x, y)));
    }
    // Opaque pixels keep their colour, upright and unmirrored.
    QCOMPARE(image.pixel(0, 0), testimages::topLeft);
    QCOMPARE(image.pixel(39, 0), testimages::topRight);
    QCOMPARE(image.pixel(0, 29), testimages::bottomLeft);
    QCOMPARE(image.pixel(39, 29), testimages::bottomRight);
    // Drawn over black: an invisible pixel brings no colour of its own to the
    // additive image blend.
    QCOMPARE(image.pixel(2, 2), qRgba(0, 0, 0, 0));
}

void TextureTest::loadJpegIsOpaque()
{
    // The quadrants are 32x24, which puts their centres at x 16 and 48 and y 12 and 36. Even at
    // quality 100 JPEG is lossy, so the colours are compared with some leeway.
    const QImage source = testimages::quadrants(64, 48, QImage::Format_RGB32);
    const QString path = m_dir.filePath(QStringLiteral("colour.jpg"));
    QVERIFY(source.save(path, "JPEG", 100));

    const QImage image = loadImage(path);
    QCOMPARE(image.size(), source.size());
    // JPEG stores no alpha, yet the loaded image has the channel, filled with 255 throughout.
    QVERIFY(image.hasAlphaChannel());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 255);
    }
    // Quadrant centres, away from the lossy block edges.
    KALMORIX_COMPARE_COLOR(image.pixel(16, 12), testimages::topLeft, 8);
    KALMORIX_COMPARE_COLOR(image.pixel(48, 12), testimages::topRight, 8);
    KALMORIX_COMPARE_COLOR(image.pixel(16, 36), testimages::bottomLeft, 8);
    KALMORIX_COMPARE_COLOR(image.pixel(48, 36), testimages::bottomRight, 8);

    // A picture with power-of-two sides and alpha on keeps all four components.
    KvexTexture* texture = new KvexTexture(image, QStringLiteral("TextureTest.jpeg"));
    QCOMPARE(texture->components(), 4);
    dispose(texture);
}

void TextureTest::loadUnreadable_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents");

    // The truncated row needs the bytes of a real PNG, so one is written and read back first.
    QByteArray png;
    {
        const QString path = m_dir.filePath(QStringLiteral("whole.png"));
        QVERIFY(testimages::quadrants(40, 30).save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        png = file.readAll();
    }
    // A null array means that no file is written at all, whereas QByteArray("") is empty but not
    // null and produces a file of zero bytes.
    QTest::newRow("missing") << QStringLiteral("missing.png") << QByteArray();
    QTest::newRow("empty") << QStringLiteral("empty.png") << QByteArray("");
    QTest::newRow("corrupt") << QStringLiteral("corrupt.png") << QByteArray("this is not a picture at all");
    // Half the file still begins with the PNG signature, so it is recognised as a PNG and fails
    // only while being decoded. No partial picture may come back.
    QTest::newRow("truncated") << QStringLiteral("truncated.png") << png.left(png.size() / 2);
}

void TextureTest::loadUnreadable()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);

    const QString path = m_dir.filePath(fileName);
    // Testing isEmpty() instead would skip the file of the "empty" row and turn it into a second
    // "missing" one.
    if (!contents.isNull()) {
        // Leaving this scope closes the file and flushes its buffer, so loadImage() sees the
        // complete contents.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), contents.size());
    }
    const QImage image = loadImage(path);
    QVERIFY(image.isNull());

    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* texture = new KvexTexture(image, QStringLiteral("TextureTest.unreadable"));
    QVERIFY(texture->image().isNull());
    QCOMPARE(texture->width(), -1);
    dispose(texture);
}

void TextureTest::registryCounts()
{
    const QString name = QStringLiteral("TextureTest.counts");
    QVERIFY(!KvexTextureManager::add(nullptr, false));
    QVERIFY(!KvexTextureManager::find(name));
    QVERIFY(!KvexTextureManager::remove(name, true));

    // The registry is process-wide, so counts are checked relative to what it holds already.
    const int entries = KvexTextureManager::count();
    KvexTexture* texture = new KvexTexture(testimages::quadrants(4, 4), name);
    QCOMPARE(texture->refCount(), 0);
    QVERIFY(KvexTextureManager::add(texture, false));
    QCOMPARE(KvexTextureManager::find(name), texture);
    QCOMPARE(texture->refCount(), 1);
    QCOMPARE(KvexTextureManager::count(), entries + 1);

    // Adding the registered texture again in its own place neither frees it
    // nor counts it twice.
    QVERIFY(KvexTextureManager::add(texture, true));
    QCOMPARE(KvexTextureManager::find(name), texture);
    // Had the old entry been released before the new one was retained, the count would have gone
    // from 1 to 0 and the texture would be gone.
    QCOMPARE(texture->refCount(), 1);
    QCOMPARE(KvexTextureManager::count(), entries + 1);

    // Removing without release hands the registry's reference over.
    QCOMPARE(KvexTextureManager::remove(name, false), texture);
    QCOMPARE(texture->refCount(), 1);
    QVERIFY(!KvexTextureManager::find(name));
    QCOMPARE(KvexTextureManager::count(), entries);

    // Removing with release gives it back.
    QVERIFY(KvexTextureManager::add(texture, false));
    // One reference is the test's, handed over by the removal above, and the other is the
    // registry's new one.
    QCOMPARE(texture->refCount(), 2);
    // The result is null although the texture lives on: a removal with release returns no pointer,
    // whoever else holds a reference.
    QVERIFY(!KvexTextureManager::remove(name, true));
    QCOMPARE(texture->refCount(), 1);
    QVERIFY(!KvexTextureManager::find(name));
    QCOMPARE(KvexTextureManager::count(), entries);
    // Gives up the last reference, 1 to 0, which frees the texture.
    texture->release();
}

void TextureTest::registryNameInUse()
{
    const QString name = QStringLiteral("TextureTest.inUse");
    KvexTexture* first = new KvexTexture(testimages::quadrants(4, 4), name);
    KvexTexture* second = new KvexTexture(testimages::quadrants(8, 8), name);
    QVERIFY(KvexTextureManager::add(first, false));
    first->retain(); // the test's own, to watch the registry's go

    QTest::ignoreMessage(QtWarningMsg, "KvexTextureManager::add(): The name \"TextureTest.inUse\" is already in use.");
    QVERIFY(!KvexTextureManager::add(second, false));
    QCOMPARE(KvexTextureManager::find(name), first);
    QCOMPARE(first->refCount(), 2);
    // A refused texture is neither retained nor freed. It still belongs to the caller, which is
    // why it can be offered again below.
    QCOMPARE(second->refCount(), 0);

    QVERIFY(KvexTextureManager::add(second, true));
    QCOMPARE(KvexTextureManager::find(name), second);
    // Replacing drops just the registry's reference, 2 to 1; without the extra retain() above,
    // first would be freed here and could not be inspected.
    QCOMPARE(first->refCount(), 1);
    QCOMPARE(second->refCount(), 1);

    first->release();
    QVERIFY(!KvexTextureManager::remove(name, true));
}

// Before OpenGL is ready, add() merely records the texture, so this works without a context.
void TextureTest::registryBeforeGLReadyDoesNotUpload()
{
    QVERIFY(!KvexTextureManager::isGLReady());
    const QString name = QStringLiteral("TextureTest.beforeGL");
    KvexTexture* texture = new KvexTexture(testimages::quadrants(40, 30), name);
    QVERIFY(KvexTextureManager::add(texture, false));
    QCOMPARE(texture->glTexture(), GLuint(0));
    // Not uploaded: the picture is still held for the upload.
    QCOMPARE(texture->image().size(), QSize(64, 32));
    // Adding a texture must not itself move the registry on to its uploading phase.
    QVERIFY(!KvexTextureManager::isGLReady());
    QVERIFY(!KvexTextureManager::remove(name, true));
}

QTEST_MAIN(TextureTest)
#include "TextureTest.moc"
