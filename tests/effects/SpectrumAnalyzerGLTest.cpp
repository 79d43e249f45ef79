// The spectrum bars as drawn: where each band stands, how high a magnitude
// reaches, that entries from 256 on play no part, and the node's colour and
// alpha. A 1024 x 768 stage makes each band exactly 2 pixels wide.
#include "effects/SpectrumAnalyzer.h"
#include "scene/KvexRectNode.h"
#include "sound/SoundSeams.h"
#include "support/GLTest.h"
#include "support/TestImages.h"

#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using Spectrum = std::array<float, 512>;

// A spectrum with one band set, and every entry the node must not read set to 1.
Spectrum oneBand(int band, float magnitude)
{
    Spectrum bands{};
    for (int i = 256; i < 512; ++i)
        bands[size_t(i)] = 1.0f;
    if (band >= 0)
        bands[size_t(band)] = magnitude;
    return bands;
}

bool lit(const QImage& frame, int x, int y)
{
    return qRed(frame.pixel(x, y)) > 128;
}

int litPixels(const QImage& frame)
{
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            count += lit(frame, x, y) ? 1 : 0;
    return count;
}

QByteArray at(int x, int y)
{
    return "pixel (" + QByteArray::number(x) + ", " + QByteArray::number(y) + ")";
}

} // namespace

class SpectrumAnalyzerGLTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void barsStandWhereTheirBandsAre_data();
    void barsStandWhereTheirBandsAre();
    void silenceShowsNothing_data();
    void silenceShowsNothing();
    void colourAndAlphaBlendOverWhatLiesBehind_data();
    void colourAndAlphaBlendOverWhatLiesBehind();

private:
    std::unique_ptr<TestStage> m_stage;
};

void SpectrumAnalyzerGLTest::initTestCase()
{
    m_stage = std::make_unique<TestStage>();
    QVERIFY(m_stage->showAt(kWidth, kHeight));
    QCOMPARE(m_stage->viewport(), QRect(0, 0, kWidth, kHeight));
}

void SpectrumAnalyzerGLTest::cleanupTestCase()
{
    m_stage.reset();
}

void SpectrumAnalyzerGLTest::cleanup()
{
    sound::setSpectrumOverride(nullptr);
    KALMORIX_VERIFY_NO_GL_ERROR();
}

void SpectrumAnalyzerGLTest::barsStandWhereTheirBandsAre_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<float>("magnitude");
    QTest::addColumn<int>("leftColumn");   // first pixel column of the left bar
    QTest::addColumn<int>("rightColumn");  // first pixel column of the mirrored bar
    QTest::addColumn<double>("height");    // bar height as a fraction of the view's

    QTest::newRow("band 0 at the outer edges") << 0 << 1.0f << 0 << 1022 << 1.0;
    QTest::newRow("band 255 meets its mirror at the centre") << 255 << 1.0f << 510 << 512 << 1.0;
    QTest::newRow("magnitude 2 is cut off at the top") << 100 << 2.0f << 200 << 822 << 1.0;
    QTest::newRow("magnitude 0.5 raised by the exponent") << 37 << 0.5f << 74 << 948 << std::pow(0.5, 0.75);
    QTest::newRow("magnitude 0.1 raised by the exponent") << 180 << 0.1f << 360 << 662 << std::pow(0.1, 0.75);
}

void SpectrumAnalyzerGLTest::barsStandWhereTheirBandsAre()
{
    QFETCH(int, band);
    QFETCH(float, magnitude);
    QFETCH(int, leftColumn);
    QFETCH(int, rightColumn);
    QFETCH(double, height);

    // White bars at full alpha (the node's defaults) over the black clear.
    SpectrumAnalyzer spectrum(m_stage.get());
    const Spectrum bands = oneBand(band, magnitude);
    sound::setSpectrumOverride(bands.data());
    const QImage frame = m_stage->frameAt(1.0);

    const double topRow = (1.0 - height) * kHeight;
    const int below = qMin(kHeight - 1, int(topRow) + 4);
    const int above = int(topRow) - 4;
    for (int x : {leftColumn, leftColumn + 1, rightColumn, rightColumn + 1}) {
        QVERIFY2(lit(frame, x, below), at(x, below).constData());
        QVERIFY2(lit(frame, x, kHeight - 1), at(x, kHeight - 1).constData());
        if (above >= 0)
            QVERIFY2(!lit(frame, x, above), at(x, above).constData());
    }
    // Band 255's two bars touch, so a neighbour may belong to the other bar.
    const auto inBar = [&](int x) { return x / 2 == leftColumn / 2 || x / 2 == rightColumn / 2; };
    for (int x : {leftColumn - 1, leftColumn + 2, rightColumn - 1, rightColumn + 2}) {
        if (x >= 0 && x < kWidth && !inBar(x))
            QVERIFY2(!lit(frame, x, kHeight - 1), at(x, kHeight - 1).constData());
    }
    // Four columns of that height and nothing else, whatever entries 256 and on hold.
    const int expected = 4 * int(std::lround(height * kHeight));
    const int actual = litPixels(frame);
    QVERIFY2(std::abs(actual - expected) <= 8,
             QByteArray::number(actual) + " lit pixels, expected " + QByteArray::number(expected));
}

void SpectrumAnalyzerGLTest::silenceShowsNothing_data()
{
    QTest::addColumn<bool>("highEntriesSet");

    QTest::newRow("all zero") << false;
    QTest::newRow("entries 256 and on at 1") << true;
}

void SpectrumAnalyzerGLTest::silenceShowsNothing()
{
    QFETCH(bool, highEntriesSet);

    SpectrumAnalyzer spectrum(m_stage.get());
    const Spectrum bands = highEntriesSet ? oneBand(-1, 0.0f) : Spectrum{};
    sound::setSpectrumOverride(bands.data());
    QCOMPARE(litPixels(m_stage->frameAt(1.0)), 0);
}

void SpectrumAnalyzerGLTest::colourAndAlphaBlendOverWhatLiesBehind_data()
{
    QTest::addColumn<double>("alpha");
    QTest::addColumn<QRgb>("barColour");

    // Black bars over white: what remains of the white is 1 - alpha.
    QTest::newRow("the show's alpha 0.33") << 0.33 << qRgb(171, 171, 171);
    QTest::newRow("alpha 1") << 1.0 << qRgb(0, 0, 0);
    QTest::newRow("alpha 0") << 0.0 << qRgb(255, 255, 255);
}

void SpectrumAnalyzerGLTest::colourAndAlphaBlendOverWhatLiesBehind()
{
    QFETCH(double, alpha);
    QFETCH(QRgb, barColour);

    KvexRectNode white(m_stage.get());
    white.setRect(0.0, 0.0, 1.0, 0.75);
    SpectrumAnalyzer spectrum(m_stage.get());
    spectrum.setColor(0.0, 0.0, 0.0);
    // A different alpha first: the value set last is the one drawn.
    spectrum.setAlpha(0.7);
    const Spectrum bands = oneBand(0, 1.0f);
    sound::setSpectrumOverride(bands.data());
    m_stage->frameAt(1.0);
    spectrum.setAlpha(alpha);
    const QImage frame = m_stage->frameAt(1.0);

    KALMORIX_COMPARE_COLOR(frame.pixel(1, kHeight / 2), barColour, 2);
    KALMORIX_COMPARE_COLOR(frame.pixel(kWidth - 1, 10), barColour, 2);
    KALMORIX_COMPARE_COLOR(frame.pixel(2, kHeight / 2), qRgb(255, 255, 255), 0);
    KALMORIX_COMPARE_COLOR(frame.pixel(kWidth / 2, kHeight / 2), qRgb(255, 255, 255), 0);
}

KALMORIX_GL_TEST_MAIN(SpectrumAnalyzerGLTest)

#include "SpectrumAnalyzerGLTest.moc"
