// The background's table of times, and what it draws: the chosen picture over the
// whole view, chosen before the first drawn frame, without changing reference
// counts when the same texture is chosen again, with the pictures and switches
// the show uses. Its three registry names can be registered once per process, so
// one Background serves every test here.
#include "effects/Background.h"
#include "support/GLTest.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A flat colour per picture, each with a different dominant channel.
const struct
{
    const char* name;
    const char* path;
    QRgb colour;
} kPictures[] = {
    {"bg", "data/bg.jpg", qRgb(200, 60, 20)},
    {"bgs", "data/bgs.jpg", qRgb(30, 190, 70)},
    {"bghs", "data/bghs.jpg", qRgb(50, 40, 210)},
};

// Two flashes, "bgs" then "bghs", in each of two breaks.
const struct
{
    double time;
    const char* name;
} kSwitches[] = {
    {24.653, "bgs"}, {24.967, "bghs"}, {25.286, "bg"}, {44.723, "bgs"}, {45.062, "bghs"}, {45.4, "bg"},
};

// Points well inside the view, near its corners and at its centre.
const QPointF kSamples[] = {{0.02, 0.02}, {0.98, 0.02}, {0.5, 0.375}, {0.02, 0.73}, {0.98, 0.73}};

} // namespace

class BackgroundGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase();
    void cleanupTestCase();
    void textureNameAt_data();
    void textureNameAt();
    void firstDrawnFrameChoosesBeforeDrawing();
    void drawnPictureFollowsTheTable_data();
    void drawnPictureFollowsTheTable();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    QMap<QString, QRgb> m_decoded;
    std::unique_ptr<TestStage> m_stage;
    Background* m_background = nullptr;
};

void BackgroundGLTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("data")));
    for (const auto& picture : kPictures) {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(picture.colour);
        const QString path = m_dir.filePath(QLatin1String(picture.path));
        QVERIFY(image.save(path, "JPEG", 100));
        // JPEG may move a flat colour by a step or two: compare with what it decodes to.
        m_decoded.insert(QLatin1String(picture.name), loadImage(path).pixel(16, 12));
    }
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));

    // As in the show: the node exists before the stage's OpenGL set-up uploads its textures.
    m_stage = std::make_unique<TestStage>();
    QList<Background::Picture> pictures;
    for (const auto& picture : kPictures)
        pictures.append({QLatin1String(picture.name), QLatin1String(picture.path)});
    QList<Background::Switch> switches;
    for (const auto& change : kSwitches)
        switches.append({change.time, QLatin1String(change.name)});
    m_background = new Background(m_stage.get(), pictures, switches);
    for (const auto& picture : kPictures)
        QVERIFY(KvexTextureManager::find(QLatin1String(picture.name)));
    // Hidden until the first test shows it: showing the stage already draws frames.
    m_background->setVisible(false);
    QVERIFY(m_stage->showAt(640, 480));
}

void BackgroundGLTest::cleanupTestCase()
{
    m_stage.reset();
    QDir::setCurrent(m_previousDir);
}

void BackgroundGLTest::textureNameAt_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("name");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("0") << 0.0 << "bg";
    QTest::newRow("-3") << -3.0 << "bg";
    QTest::newRow("-inf") << -inf << "bg";
    QTest::newRow("24.652999") << 24.652999 << "bg";
    QTest::newRow("24.653") << 24.653 << "bgs";
    QTest::newRow("24.966999") << 24.966999 << "bgs";
    QTest::newRow("24.967") << 24.967 << "bghs";
    QTest::newRow("25.285999") << 25.285999 << "bghs";
    QTest::newRow("25.286") << 25.286 << "bg";
    QTest::newRow("44.722999") << 44.722999 << "bg";
    QTest::newRow("44.723") << 44.723 << "bgs";
    QTest::newRow("45.061999") << 45.061999 << "bgs";
    QTest::newRow("45.062") << 45.062 << "bghs";
    QTest::newRow("45.399999") << 45.399999 << "bghs";
    QTest::newRow("45.4") << 45.4 << "bg";
    QTest::newRow("1000") << 1000.0 << "bg";
    QTest::newRow("inf") << inf << "bg";
    // Every comparison with NaN fails, so it falls through to the last row.
    QTest::newRow("NaN") << nan << "bg";
}

void BackgroundGLTest::textureNameAt()
{
    QFETCH(double, time);
    QFETCH(QString, name);
    QCOMPARE(m_background->textureNameAt(time), name);
}

void BackgroundGLTest::firstDrawnFrameChoosesBeforeDrawing()
{
    // Hidden: nothing drawn and no texture taken up.
    const QImage hidden = m_stage->frameAt(10.0);
    KALMORIX_COMPARE_COLOR(viewPixel(m_stage->viewport(), hidden, 0.5, 0.375), qRgb(0, 0, 0), 0);
    QVERIFY(!m_background->texture());

    // Shown for the first time in the middle of a flash: that flash's picture at once.
    m_background->setVisible(true);
    const QImage frame = m_stage->frameAt(25.0);
    QCOMPARE(m_background->texture(), KvexTextureManager::find(QStringLiteral("bghs")));
    for (const QPointF& p : kSamples)
        KALMORIX_COMPARE_COLOR(viewPixel(m_stage->viewport(), frame, p.x(), p.y()), m_decoded.value("bghs"), 2);
}

void BackgroundGLTest::drawnPictureFollowsTheTable_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("name");

    QTest::newRow("10 bg") << 10.0 << "bg";
    QTest::newRow("24.8 bgs") << 24.8 << "bgs";
    QTest::newRow("25.1 bghs") << 25.1 << "bghs";
    QTest::newRow("30 bg") << 30.0 << "bg";
    QTest::newRow("44.9 bgs") << 44.9 << "bgs";
    QTest::newRow("45.2 bghs") << 45.2 << "bghs";
    QTest::newRow("50 bg") << 50.0 << "bg";
}

void BackgroundGLTest::drawnPictureFollowsTheTable()
{
    QFETCH(double, time);
    QFETCH(QString, name);

    // Two frames with the same choice: the texture is set again in the second,
    // and the counts stay where the first left them.
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        const QImage frame = m_stage->frameAt(time + frameIndex * 0.01);
        for (const QPointF& p : kSamples)
            KALMORIX_COMPARE_COLOR(viewPixel(m_stage->viewport(), frame, p.x(), p.y()), m_decoded.value(name), 2);
        for (const auto& picture : kPictures) {
            const QString pictureName = QLatin1String(picture.name);
            // The registry's reference, plus the node's on the one it shows.
            QCOMPARE(KvexTextureManager::find(pictureName)->refCount(), pictureName == name ? 2 : 1);
        }
    }
}

KALMORIX_GL_TEST_MAIN(BackgroundGLTest)

#include "BackgroundGLTest.moc"
