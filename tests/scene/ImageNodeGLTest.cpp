// Image nodes drawn on a letterboxed stage and read back: the picture fills
// its rectangle upright and unmirrored, tinted by the node colour, blended as
// texel colour + screen x (1 - texel alpha); and the node's texture reference.
#include "scene/KvexImageNode.h"
#include "support/GLTest.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"
#include "textures/PendingImage.h"

#include <QTemporaryDir>

#include <memory>

namespace {

const QString quadrantsName = QStringLiteral("ImageNodeGLTest.quadrants");

// 3 pixels of the 400-pixel-wide view, half a texel of the 40 x 30 picture
// stretched over 240 x 180 pixels: inside the edge texels, clear of the edge.
constexpr double edge = 3.0 / 400.0;

} // namespace

class ImageNodeGLTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void picture_data();
    void picture();
    void blend_data();
    void blend();
    void missingImageDrawsNothing();
    void textureReferences();

private:
    KvexImageNode* quadrantsNode();
    KvexRectNode* redBackground();
    // An uploaded texture made straight from image, so its texels are exactly
    // those given; the caller holds no reference.
    KvexTexture* makeTexture(const QImage& image, const QString& name);
    QRgb pixelAt(const QImage& frame, double x, double y) const { return viewPixel(m_stage->viewport(), frame, x, y); }

    std::unique_ptr<TestStage> m_stage;
    QTemporaryDir m_dir;
};

void ImageNodeGLTest::initTestCase()
{
    m_stage = std::make_unique<TestStage>();
    QVERIFY(m_stage->showAt(500, 300));
    QCOMPARE(m_stage->viewport(), QRect(50, 0, 400, 300));

    // Not a power of two in either direction: the texture is padded to 64 x 32.
    // Read as the show reads its files.
    const QString path = m_dir.filePath(QStringLiteral("quadrants.png"));
    QVERIFY(testimages::quadrants(40, 30).save(path));
    m_stage->makeCurrent();
    QVERIFY(KvexTextureManager::add(new KvexTexture(PendingImage::load(path), quadrantsName), false));
    m_stage->doneCurrent();
    QVERIFY(KvexTextureManager::find(quadrantsName)->glTexture() != 0);
}

void ImageNodeGLTest::cleanupTestCase()
{
    m_stage.reset();
}

void ImageNodeGLTest::cleanup()
{
    // A node may give back the last reference to a texture, which deletes it in OpenGL.
    m_stage->makeCurrent();
    qDeleteAll(m_stage->findChildren<KvexNode*>(Qt::FindDirectChildrenOnly));
    m_stage->doneCurrent();
    KALMORIX_VERIFY_NO_GL_ERROR();
}

// The quadrants picture over view (0.2, 0.15)-(0.8, 0.6), 240 x 180 pixels,
// reached through an offset.
KvexImageNode* ImageNodeGLTest::quadrantsNode()
{
    auto* node = new KvexImageNode(m_stage.get());
    node->setRect(0.15, 0.1, 0.75, 0.55);
    node->setOffset(0.05, 0.05);
    node->setTexture(KvexTextureManager::find(quadrantsName));
    return node;
}

KvexRectNode* ImageNodeGLTest::redBackground()
{
    auto* node = new KvexRectNode(m_stage.get());
    node->setRect(0.1, 0.1, 0.9, 0.65);
    node->setColor(1.0, 0.0, 0.0);
    return node;
}

KvexTexture* ImageNodeGLTest::makeTexture(const QImage& image, const QString& name)
{
    auto* texture = new KvexTexture(image, name);
    m_stage->makeCurrent();
    texture->makeGLTexture();
    m_stage->doneCurrent();
    return texture;
}

void ImageNodeGLTest::picture_data()
{
    QTest::addColumn<QColor>("tint");
    QTest::addColumn<QRgb>("topLeft");
    QTest::addColumn<QRgb>("topRight");
    QTest::addColumn<QRgb>("bottomLeft");
    QTest::addColumn<QRgb>("bottomRight");
    QTest::newRow("white") << QColor(Qt::white) << testimages::topLeft << testimages::topRight
                           << testimages::bottomLeft << testimages::bottomRight;
    QTest::newRow("red keeps red") << QColor(Qt::red) << qRgb(255, 0, 0) << qRgb(0, 0, 0) << qRgb(0, 0, 0)
                                   << qRgb(255, 0, 0);
    QTest::newRow("cyan drops red") << QColor(Qt::cyan) << qRgb(0, 0, 0) << qRgb(0, 255, 0) << qRgb(0, 0, 255)
                                    << qRgb(0, 255, 0);
}

void ImageNodeGLTest::picture()
{
    QFETCH(QColor, tint);
    QFETCH(QRgb, topLeft);
    QFETCH(QRgb, topRight);
    QFETCH(QRgb, bottomLeft);
    QFETCH(QRgb, bottomRight);

    KvexImageNode* node = quadrantsNode();
    node->setColor(tint.redF(), tint.greenF(), tint.blueF());
    const QImage frame = m_stage->frameAt(0.0);

    const double l = 0.2, t = 0.15, r = 0.8, b = 0.6;
    // Quadrant centres, and the corners just inside the rectangle: the picture
    // reaches each edge of the rectangle the right way round.
    const struct {
        double x, y;
        QRgb expected;
    } inside[] = {
        {0.35, 0.2625, topLeft},
        {0.65, 0.2625, topRight},
        {0.35, 0.4875, bottomLeft},
        {0.65, 0.4875, bottomRight},
        {l + edge, t + edge, topLeft},
        {r - edge, t + edge, topRight},
        {l + edge, b - edge, bottomLeft},
        {r - edge, b - edge, bottomRight},
    };
    for (const auto& s : inside) {
        const QRgb actual = pixelAt(frame, s.x, s.y);
        QVERIFY2(testimages::colorNear(actual, s.expected),
                 qPrintable(QStringLiteral("at (%1, %2): ").arg(s.x).arg(s.y)
                            + QString::fromLatin1(testimages::describe(actual, s.expected))));
    }
    // Nothing beyond it, the padding included.
    const QRgb black = qRgb(0, 0, 0);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, l - edge, (t + b) / 2), black, 2);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, r + edge, (t + b) / 2), black, 2);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, (l + r) / 2, t - edge), black, 2);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, (l + r) / 2, b + edge), black, 2);
}

void ImageNodeGLTest::blend_data()
{
    QTest::addColumn<QRgb>("texel"); // not premultiplied
    QTest::addColumn<double>("shade");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("opaque texel hides below") << qRgba(0, 0, 255, 255) << 1.0 << qRgb(0, 0, 255);
    QTest::newRow("transparent black leaves below") << qRgba(0, 0, 0, 0) << 1.0 << qRgb(255, 0, 0);
    QTest::newRow("transparent colour is added") << qRgba(0, 255, 0, 0) << 1.0 << qRgb(255, 255, 0);
    QTest::newRow("half alpha") << qRgba(0, 0, 255, 128) << 1.0 << qRgb(127, 0, 255);
    QTest::newRow("dark node colour stays opaque") << qRgba(0, 0, 255, 255) << 0.5 << qRgb(0, 0, 128);
}

void ImageNodeGLTest::blend()
{
    QFETCH(QRgb, texel);
    QFETCH(double, shade);
    QFETCH(QRgb, expected);

    // A 1 x 1 texture shows its one texel all over the rectangle.
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, texel);
    redBackground();
    auto* node = new KvexImageNode(m_stage.get());
    node->setRect(0.3, 0.2, 0.7, 0.5);
    node->setColor(shade, shade, shade);
    node->setTexture(makeTexture(image, QStringLiteral("ImageNodeGLTest.texel")));

    const QImage frame = m_stage->frameAt(0.0);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, 0.5, 0.35), expected, 2);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, 0.2, 0.35), qRgb(255, 0, 0), 2);
}

void ImageNodeGLTest::missingImageDrawsNothing()
{
    const QString name = QStringLiteral("ImageNodeGLTest.missing");
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
    auto* texture = new KvexTexture(loadImage(m_dir.filePath(QStringLiteral("absent.png"))), name);
    QTest::ignoreMessage(QtWarningMsg, "KvexTexture::makeGLTexture(): m_image is null.");
    m_stage->makeCurrent();
    QVERIFY(KvexTextureManager::add(texture, false));
    m_stage->doneCurrent();

    redBackground();
    auto* missing = new KvexImageNode(m_stage.get());
    missing->setRect(0.3, 0.2, 0.7, 0.5);
    missing->setTexture(KvexTextureManager::find(name));
    auto* empty = new KvexImageNode(m_stage.get());
    empty->setRect(0.3, 0.2, 0.7, 0.5);

    const QImage frame = m_stage->frameAt(0.0);
    KALMORIX_COMPARE_COLOR(pixelAt(frame, 0.5, 0.35), qRgb(255, 0, 0), 2);
}

void ImageNodeGLTest::textureReferences()
{
    KvexTexture* quadrants = KvexTextureManager::find(quadrantsName);
    QCOMPARE(quadrants->refCount(), 1);

    KvexImageNode* node = quadrantsNode();
    QCOMPARE(node->texture(), quadrants);
    QCOMPARE(quadrants->refCount(), 2);

    // A failed look-up leaves the picture as it is.
    node->setTexture(KvexTextureManager::find(QStringLiteral("ImageNodeGLTest.nowhere")));
    QCOMPARE(node->texture(), quadrants);
    QCOMPARE(quadrants->refCount(), 2);
    node->setTexture(quadrants);
    QCOMPARE(quadrants->refCount(), 2);
    KALMORIX_COMPARE_COLOR(pixelAt(m_stage->frameAt(0.0), 0.35, 0.2625), testimages::topLeft, 2);

    // The node is the only holder of this one: setting it again keeps it alive.
    QImage green(1, 1, QImage::Format_RGB32);
    green.fill(qRgb(0, 255, 0));
    KvexTexture* own = makeTexture(green, QStringLiteral("ImageNodeGLTest.own"));
    const GLuint ownGL = own->glTexture();
    node->setTexture(own);
    QCOMPARE(quadrants->refCount(), 1);
    QCOMPARE(own->refCount(), 1);
    node->setTexture(own);
    QCOMPARE(own->refCount(), 1);
    KALMORIX_COMPARE_COLOR(pixelAt(m_stage->frameAt(0.0), 0.35, 0.2625), qRgb(0, 255, 0), 2);

    // Back to the registered texture: the last reference to the other goes,
    // and its OpenGL texture with it.
    m_stage->makeCurrent();
    node->setTexture(quadrants);
    QVERIFY(!glIsTexture(ownGL));
    QCOMPARE(quadrants->refCount(), 2);

    // Destroying the node gives its reference back; the registry's remains.
    delete node;
    m_stage->doneCurrent();
    QCOMPARE(KvexTextureManager::find(quadrantsName), quadrants);
    QCOMPARE(quadrants->refCount(), 1);
}

KALMORIX_GL_TEST_MAIN(ImageNodeGLTest)
#include "ImageNodeGLTest.moc"
