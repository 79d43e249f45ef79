// The noise overlay as drawn: one random number per drawn frame, the band of its
// image that the number selects, added onto what lies behind, and no trace of its
// texture matrix in nodes drawn after it. Its registry name, "slice1" as in the
// show, can be registered once per process, so one Noise serves every test here.
#include "effects/Noise.h"
#include "effects/RandomGenerator.h"
#include "scene/KvexImageNode.h"
#include "scene/KvexRectNode.h"
#include "support/GLTest.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

// The noise picture: 16 horizontal bands of 4 rows each, every band its own
// colour, all channels low enough that adding them onto mid grey cannot saturate.
constexpr int kBandRows = 4;
constexpr int kBands = 16;

QRgb bandColour(int band)
{
    return qRgb(8 * band, 120 - 7 * band, 10 + (band % 4) * 30);
}

QImage noisePicture()
{
    QImage image(8, kBands * kBandRows, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, bandColour(y / kBandRows));
    return image;
}

int s_randomValue = 0;

int chosenRandomValue()
{
    return s_randomValue;
}

QRgb added(QRgb a, QRgb b)
{
    return qRgb(qMin(255, qRed(a) + qRed(b)), qMin(255, qGreen(a) + qGreen(b)), qMin(255, qBlue(a) + qBlue(b)));
}

QRgb tinted(QRgb colour, double red, double green, double blue)
{
    return qRgb(qRound(qRed(colour) * red), qRound(qGreen(colour) * green), qRound(qBlue(colour) * blue));
}

// View height at which a band's middle row shows. The overlay maps view y to
// image t = (y + r) / 3, and t = 1 falls on the image's last row, 63 rows below
// its first; r = value / 32766.
double viewYOfBand(int band, int randomValue)
{
    const double middleRow = band * kBandRows + 1.5;
    return middleRow / 63.0 * 3.0 - randomValue * RandomGenerator::scale;
}

} // namespace

class NoiseGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase();
    void cleanupTestCase();
    void init();
    void oneRandomNumberPerDrawnFrame();
    void addsTheBandChosenByTheRandomNumber_data();
    void addsTheBandChosenByTheRandomNumber();
    void laterImageNodeKeepsItsOwnTextureMatrix();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<TestStage> m_stage;
    // In drawing order: what lies behind, the overlay, a picture drawn after it.
    KvexRectNode* m_behind = nullptr;
    Noise* m_noise = nullptr;
    KvexImageNode* m_after = nullptr;
};

void NoiseGLTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("data")));
    QVERIFY(noisePicture().save(m_dir.filePath(QStringLiteral("data/noise1.png")), "PNG"));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));

    QVERIFY(KvexTextureManager::add(
        new KvexTexture(testimages::quadrants(64, 48), QStringLiteral("NoiseGLTest.quadrants")), false));

    m_stage = std::make_unique<TestStage>();
    m_behind = new KvexRectNode(m_stage.get());
    m_behind->setRect(0.0, 0.0, 1.0, 0.75);
    m_behind->setColor(0.5, 0.5, 0.5);
    m_noise = new Noise(m_stage.get(), QStringLiteral("data/noise1.png"), QStringLiteral("slice1"));
    QCOMPARE(KvexTextureManager::find(QStringLiteral("slice1")), m_noise->texture());
    m_after = new KvexImageNode(m_stage.get());
    m_after->setRect(0.25, 0.2, 0.75, 0.6);
    m_after->setTexture(KvexTextureManager::find(QStringLiteral("NoiseGLTest.quadrants")));
    QVERIFY(m_stage->showAt(640, 480));
    RandomGenerator::setSource(chosenRandomValue);
}

void NoiseGLTest::cleanupTestCase()
{
    RandomGenerator::setSource(nullptr);
    m_stage.reset();
    QDir::setCurrent(m_previousDir);
}

void NoiseGLTest::init()
{
    m_behind->setVisible(false);
    m_noise->setVisible(true);
    m_noise->setColor(1.0, 1.0, 1.0);
    m_after->setVisible(false);
    s_randomValue = 0;
}

void NoiseGLTest::oneRandomNumberPerDrawnFrame()
{
    const unsigned long before = RandomGenerator::drawCount();
    for (int i = 0; i < 3; ++i)
        m_stage->frameAt(1.0 + i);
    QCOMPARE(RandomGenerator::drawCount() - before, 3ul);

    m_noise->setVisible(false);
    const unsigned long hiddenBefore = RandomGenerator::drawCount();
    QImage frame;
    for (int i = 0; i < 2; ++i)
        frame = m_stage->frameAt(4.0 + i);
    QCOMPARE(RandomGenerator::drawCount() - hiddenBefore, 0ul);
    KALMORIX_COMPARE_COLOR(viewPixel(m_stage->viewport(), frame, 0.5, 0.1), qRgb(0, 0, 0), 0);
}

void NoiseGLTest::addsTheBandChosenByTheRandomNumber_data()
{
    QTest::addColumn<int>("randomValue");
    QTest::addColumn<bool>("overGrey");
    QTest::addColumn<double>("red");
    QTest::addColumn<double>("green");
    QTest::addColumn<double>("blue");
    QTest::addColumn<QList<int>>("bands"); // bands expected from the top of the view down

    // r = 0: image t from 0 to 0.25, the top quarter (bands 0 to 3).
    QTest::newRow("0 over black") << 0 << false << 1.0 << 1.0 << 1.0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("0 over grey") << 0 << true << 1.0 << 1.0 << 1.0 << QList<int>{0, 1, 2, 3};
    // 16383 / 32766 is exactly 0.5: the band starts at t = 1/6.
    QTest::newRow("16383 over grey") << 16383 << true << 1.0 << 1.0 << 1.0 << QList<int>{3, 4, 5, 6};
    // r = 32767/32766: the band starts just past t = 1/3.
    QTest::newRow("32767 over black") << 32767 << false << 1.0 << 1.0 << 1.0 << QList<int>{5, 6, 7, 8};
    QTest::newRow("red colour over grey") << 0 << true << 1.0 << 0.0 << 0.0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("black colour adds nothing") << 32767 << true << 0.0 << 0.0 << 0.0 << QList<int>{5, 6, 7, 8};
}

void NoiseGLTest::addsTheBandChosenByTheRandomNumber()
{
    QFETCH(int, randomValue);
    QFETCH(bool, overGrey);
    QFETCH(double, red);
    QFETCH(double, green);
    QFETCH(double, blue);
    QFETCH(QList<int>, bands);

    m_behind->setVisible(overGrey);
    m_noise->setVisible(false);
    const QImage behind = m_stage->frameAt(1.0);
    m_noise->setVisible(true);
    m_noise->setColor(red, green, blue);
    s_randomValue = randomValue;
    const QImage frame = m_stage->frameAt(1.0);

    const QRect viewport = m_stage->viewport();
    for (int band : bands) {
        const double y = viewYOfBand(band, randomValue);
        QVERIFY(y > 0.0 && y < 0.75);
        for (double x : {0.05, 0.5, 0.95}) {
            const QRgb expected = added(viewPixel(viewport, behind, x, y), tinted(bandColour(band), red, green, blue));
            const QRgb actual = viewPixel(viewport, frame, x, y);
            QVERIFY2(testimages::colorNear(actual, expected, 3),
                     "band " + QByteArray::number(band) + " at view y " + QByteArray::number(y) + ": "
                         + testimages::describe(actual, expected));
        }
    }
}

void NoiseGLTest::laterImageNodeKeepsItsOwnTextureMatrix()
{
    // The largest shift leaves the texture matrix furthest from the picture's own.
    s_randomValue = 32767;
    m_after->setVisible(true);
    const QImage frame = m_stage->frameAt(1.0);

    // The picture is opaque, so it covers the noise beneath it completely.
    const QRect viewport = m_stage->viewport();
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.3, 0.25), testimages::topLeft, 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.7, 0.25), testimages::topRight, 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.3, 0.55), testimages::bottomLeft, 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.7, 0.55), testimages::bottomRight, 2);
    // The noise still shows around it.
    const QRgb outside = viewPixel(viewport, frame, 0.1, viewYOfBand(6, 32767));
    KALMORIX_COMPARE_COLOR(outside, bandColour(6), 3);
}

KALMORIX_GL_TEST_MAIN(NoiseGLTest)

#include "NoiseGLTest.moc"
