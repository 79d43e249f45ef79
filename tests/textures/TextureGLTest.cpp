// Texture upload, binding and deletion under a live stage context, and the
// registry's switch to uploading at once when the stage's OpenGL set-up runs.
// The registry is process-wide and that switch happens once, in
// initTestCase(); the textures registered there are the ones added before it.
#include "support/GLTest.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <memory>

namespace {

const QString orderPrefix = QStringLiteral("TextureGLTest.order.");

// Keeps the stage's context current for a scope.
class CurrentContext
{
public:
    explicit CurrentContext(TestStage* stage)
        : m_stage(stage)
    {
        m_stage->makeCurrent();
    }
    ~CurrentContext() { m_stage->doneCurrent(); }

private:
    TestStage* m_stage;
};

} // namespace

class TextureGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase();
    void cleanupTestCase();
    void registeredBeforeGLUploadInNameOrder();
    void addAfterGLReadyUploadsAtOnce();
    void upload_data();
    void upload();
    void setImage();
    void releaseToZeroDeletesGLTexture();

private:
    std::unique_ptr<TestStage> m_stage;
};

void TextureGLTest::initTestCase()
{
    QVERIFY(!KvexTextureManager::isGLReady());
    for (const char* name : {"zub", "bg", "linux"})
        QVERIFY(KvexTextureManager::add(
            new KvexTexture(testimages::quadrants(4, 4), orderPrefix + QLatin1String(name)), false));
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    QVERIFY(KvexTextureManager::add(
        new KvexTexture(loadImage(QStringLiteral("/nonexistent/TextureGLTest.png")), orderPrefix + "missing"),
        false));
    for (const char* name : {"zub", "bg", "linux"})
        QCOMPARE(KvexTextureManager::find(orderPrefix + QLatin1String(name))->glTexture(), GLuint(0));

    // The stage's OpenGL set-up uploads all of them; the one without an image warns.
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::makeGLTexture(): m_image is null.");
    m_stage = std::make_unique<TestStage>();
    QVERIFY(m_stage->showAt(400, 300));
    QVERIFY(m_stage->isGLReady());
    QVERIFY(KvexTextureManager::isGLReady());
}

void TextureGLTest::cleanupTestCase()
{
    m_stage.reset();
}

void TextureGLTest::registeredBeforeGLUploadInNameOrder()
{
    CurrentContext current(m_stage.get());
    const GLuint bg = KvexTextureManager::find(orderPrefix + "bg")->glTexture();
    const GLuint lnx = KvexTextureManager::find(orderPrefix + "linux")->glTexture();
    const GLuint zub = KvexTextureManager::find(orderPrefix + "zub")->glTexture();
    for (GLuint texture : {bg, lnx, zub})
        QVERIFY(glIsTexture(texture));
    // Texture names are handed out in increasing order, so they show the
    // order of the uploads.
    QVERIFY2(bg < lnx && lnx < zub,
             qPrintable(QStringLiteral("bg %1, linux %2, zub %3").arg(bg).arg(lnx).arg(zub)));

    KvexTexture* missing = KvexTextureManager::find(orderPrefix + "missing");
    QVERIFY(missing);
    QCOMPARE(missing->glTexture(), GLuint(0));
    QVERIFY(!missing->bind());
}

void TextureGLTest::addAfterGLReadyUploadsAtOnce()
{
    CurrentContext current(m_stage.get());
    const QString name = QStringLiteral("TextureGLTest.late");
    KvexTexture* texture = new KvexTexture(testimages::quadrants(40, 30), name);
    QCOMPARE(texture->glTexture(), GLuint(0));
    QVERIFY(KvexTextureManager::add(texture, false));
    const GLuint uploaded = texture->glTexture();
    QVERIFY(uploaded != 0);
    QVERIFY(glIsTexture(uploaded));
    GLint glWidth = 0;
    GLint glHeight = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &glWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &glHeight);
    QCOMPARE(QSize(glWidth, glHeight), QSize(64, 32));
    QCOMPARE(texture->paddedSize(), QSize(64, 32));
    // The driver holds the texels: no CPU copy is kept.
    QVERIFY(texture->image().isNull());

    // A second upload leaves the texture alone.
    texture->makeGLTexture();
    QCOMPARE(texture->glTexture(), uploaded);

    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    KvexTexture* missing = new KvexTexture(QImage(), QStringLiteral("TextureGLTest.lateMissing"));
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::makeGLTexture(): m_image is null.");
    QVERIFY(KvexTextureManager::add(missing, false));
    QCOMPARE(missing->glTexture(), GLuint(0));

    QVERIFY(!KvexTextureManager::remove(name, true));
    QVERIFY(!glIsTexture(uploaded));
}

void TextureGLTest::upload_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QSize>("padded");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("256x256 alpha") << QSize(256, 256) << QImage::Format_ARGB32 << QSize(256, 256) << true;
    QTest::newRow("256x256 opaque") << QSize(256, 256) << QImage::Format_RGB32 << QSize(256, 256) << false;
    QTest::newRow("200x100 opaque") << QSize(200, 100) << QImage::Format_RGB32 << QSize(256, 128) << true;
    QTest::newRow("1x1 opaque") << QSize(1, 1) << QImage::Format_RGB32 << QSize(1, 1) << false;
    // Given in a layout that is not uploaded as it is.
    QTest::newRow("64x32 RGB888") << QSize(64, 32) << QImage::Format_RGB888 << QSize(64, 32) << false;
    QTest::newRow("64x32 RGBA8888") << QSize(64, 32) << QImage::Format_RGBA8888 << QSize(64, 32) << true;
}

void TextureGLTest::upload()
{
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QFETCH(QSize, padded);
    QFETCH(bool, alpha);

    CurrentContext current(m_stage.get());
    KvexTexture* texture = new KvexTexture(testimages::quadrants(size.width(), size.height(), format),
                                           QStringLiteral("TextureGLTest.upload"));
    texture->retain();

    // Before the upload bind() refuses and binds nothing.
    glBindTexture(GL_TEXTURE_2D, 0);
    QVERIFY(!texture->bind());
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    QCOMPARE(bound, 0);

    texture->makeGLTexture();
    QVERIFY(texture->glTexture() != 0);
    GLint glWidth = 0;
    GLint glHeight = 0;
    GLint alphaBits = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &glWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &glHeight);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    QCOMPARE(QSize(glWidth, glHeight), padded);
    QCOMPARE(alphaBits > 0, alpha);

    // The texels as the driver holds them: rows from the bottom up, the
    // picture at the top left of the padded image, transparent black around it.
    QImage texels(padded, QImage::Format_ARGB32);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.bits());
    const QImage source = testimages::quadrants(size.width(), size.height(), format);
    for (int y = 0; y < padded.height(); ++y) {
        for (int x = 0; x < padded.width(); ++x) {
            const bool inside = x < size.width() && y < size.height();
            const QRgb expected = inside ? source.pixel(x, y) : 0u;
            const QRgb got = texels.pixel(x, padded.height() - 1 - y);
            // Without alpha the driver reads back alpha as 1.
            const QRgb mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
            if ((got & mask) != (expected & mask))
                QFAIL(qPrintable(QStringLiteral("texel for (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got, 8, 16, QLatin1Char('0'))
                                     .arg(expected, 8, 16, QLatin1Char('0'))));
        }
    }
    QVERIFY(texture->image().isNull());

    glMatrixMode(GL_PROJECTION);
    QVERIFY(texture->bind());
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    QCOMPARE(mode, GLint(GL_MODELVIEW));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    QCOMPARE(GLuint(bound), texture->glTexture());
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    QCOMPARE(envMode, GLint(GL_REPLACE));

    // Column-major: scale on the diagonal, the scaled half-texel translation
    // in elements 12 and 13.
    GLdouble m[16];
    glGetDoublev(GL_TEXTURE_MATRIX, m);
    const double W = padded.width();
    const double H = padded.height();
    const double sx = (size.width() - 1) / W;
    const double sy = -(size.height() - 1) / H;
    const double expected[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, sx * 0.5 / W, sy * 0.5 / H, 0, 1};
    for (int i = 0; i < 16; ++i) {
        QVERIFY2(qAbs(m[i] - expected[i]) < 1e-6,
                 qPrintable(QStringLiteral("element %1 is %2, expected %3").arg(i).arg(m[i]).arg(expected[i])));
    }
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    texture->release();
}

void TextureGLTest::setImage()
{
    CurrentContext current(m_stage.get());
    KvexTexture* texture = new KvexTexture(testimages::quadrants(4, 4), QStringLiteral("TextureGLTest.setImage"));
    texture->retain();
    texture->makeGLTexture();
    const GLuint uploaded = texture->glTexture();
    QVERIFY(glIsTexture(uploaded));

    // A null image changes nothing, the OpenGL texture included.
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    texture->setImage(QImage());
    QCOMPARE(texture->glTexture(), uploaded);
    QVERIFY(texture->bind());

    // A new picture drops the OpenGL texture until the next upload.
    texture->setImage(testimages::quadrants(3, 3));
    QCOMPARE(texture->glTexture(), GLuint(0));
    QVERIFY(!glIsTexture(uploaded));
    QVERIFY(!texture->bind());
    texture->makeGLTexture();
    QVERIFY(texture->bind());
    texture->release();
}

void TextureGLTest::releaseToZeroDeletesGLTexture()
{
    CurrentContext current(m_stage.get());
    KvexTexture* texture = new KvexTexture(testimages::quadrants(4, 4), QStringLiteral("TextureGLTest.release"));
    texture->retain();
    texture->retain();
    texture->makeGLTexture();
    const GLuint uploaded = texture->glTexture();
    QVERIFY(glIsTexture(uploaded));

    texture->release();
    QCOMPARE(texture->refCount(), 1);
    QVERIFY(glIsTexture(uploaded));

    texture->release();
    QVERIFY(!glIsTexture(uploaded));
}

KALMORIX_GL_TEST_MAIN(TextureGLTest)
#include "TextureGLTest.moc"
