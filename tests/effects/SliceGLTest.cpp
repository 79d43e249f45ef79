// Sliced image nodes as drawn: unbroken without jitter, strips moved sideways by
// the random numbers the test hands out, one number per strip and drawn frame,
// and the beat animator that sets the jitter from the pulse.
#include "effects/BeatSlicerAnimator.h"
#include "effects/RandomGenerator.h"
#include "effects/Slice.h"
#include "scene/KvexImageNode.h"
#include "support/GLTest.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <memory>
#include <vector>

namespace {

// Key that ties the tests to one shared texture: initTestCase() registers it under this name and
// the later lookups go through find().
const QString kPicture = QStringLiteral("SliceGLTest.quadrants");

// The random numbers handed out, in turn, starting again at the first when all are used.
std::vector<int> s_values{16383};
// Counts the draws since the last handOut(); it runs past the end of s_values and is wrapped on
// reading.
size_t s_nextValue = 0;

// Takes no arguments, so the script it reads has to live at file scope. After handOut({0, 32767})
// three calls return 0, 32767 and 0 again.
int scriptedRandom()
{
    // The modulo needs at least one value in s_values; an empty list would divide by zero.
    const int value = s_values[s_nextValue % s_values.size()];
    ++s_nextValue;
    return value;
}

// Replaces the script and rewinds it, so the next draw gets the first value. Call it right before
// the frame under test: anything drawn in between would shift which strip gets which number.
void handOut(std::vector<int> values)
{
    s_values = std::move(values);
    s_nextValue = 0;
}

// Takes the worst single channel over the whole picture, so one wrong pixel is enough to show.
// Alpha is left out. The loops follow the size of a, so b must be at least as large.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = qMax(largest, qAbs(qRed(p) - qRed(q)));
            largest = qMax(largest, qAbs(qGreen(p) - qGreen(q)));
            largest = qMax(largest, qAbs(qBlue(p) - qBlue(q)));
        }
    }
    return largest;
}

// The mask drops the alpha byte: opaque black, 0xFF000000, counts as black just as 0 does.
bool allBlack(const QImage& frame)
{
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if ((frame.pixel(x, y) & 0x00FFFFFFu) != 0)
                return false;
    return true;
}

} // namespace

// One stage and one uploaded picture serve every test, while each test builds its own nodes on
// that stage as locals. The scripted source stays installed from initTestCase() to
// cleanupTestCase(); between tests just the numbers it hands out change. A test sets up its nodes,
// scripts the numbers, renders with frameAt(), then reads pixels and the generator's draw count,
// which goes on counting while a source is installed.
class SliceGLTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each data row, so a pending OpenGL error is reported against the row that caused
    // it.
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase();
    void cleanupTestCase();
    void init();
    void withoutJitterLooksLikeAnImageNode_data();
    void withoutJitterLooksLikeAnImageNode();
    void jitterMovesEachStripByItsRandomNumber_data();
    void jitterMovesEachStripByItsRandomNumber();
    void randomNumbersPerDrawnFrame_data();
    void randomNumbersPerDrawnFrame();
    void beatSlicerSetsJitterFromPulse_data();
    void beatSlicerSetsJitterFromPulse();
    void beatSlicerLeavesOtherNodesAlone();

private:
    // Checks that the strip whose left edge should be at view x `left`, and
    // which is `width` wide, shows the given colours at view height y.
    void checkStrip(const QImage& frame, double y, double left, double width, QRgb leftColour, QRgb rightColour);

    std::unique_ptr<TestStage> m_stage;
};

void SliceGLTest::initTestCase()
{
    // Registered before the stage is shown; the find() below then requires that showing the stage
    // has given the picture its OpenGL texture, without which the later tests would have nothing
    // to draw.
    QVERIFY(KvexTextureManager::add(new KvexTexture(testimages::quadrants(64, 48), kPicture), false));
    m_stage = std::make_unique<TestStage>();
    QVERIFY(m_stage->showAt(1024, 768));
    QVERIFY(KvexTextureManager::find(kPicture)->glTexture() != 0);
    RandomGenerator::setSource(scriptedRandom);
}

void SliceGLTest::cleanupTestCase()
{
    // The source is global to the generator, so it is taken out again rather than left pointing at
    // this file's script.
    RandomGenerator::setSource(nullptr);
    m_stage.reset();
}

void SliceGLTest::init()
{
    // 16383 / 32766 is exactly 0.5, which cancels the -0.5 in the strip's movement. Each row
    // therefore starts with numbers that leave strips in place, whatever an earlier row scripted.
    handOut({16383});
}

void SliceGLTest::checkStrip(const QImage& frame, double y, double left, double width, QRgb leftColour,
                             QRgb rightColour)
{
    const QRect viewport = m_stage->viewport();
    const double margin = 0.01; // 10 pixels on this stage
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, left + margin, y), leftColour, 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, left + width - margin, y), rightColour, 2);
    // An outside sample is taken only while it lies on the view, which is 1.0 wide; a strip near
    // the border has no background to read there.
    if (left - margin >= 0.0)
        KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, left - margin, y), qRgb(0, 0, 0), 0);
    if (left + width + margin < 1.0)
        KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, left + width + margin, y), qRgb(0, 0, 0), 0);
}

void SliceGLTest::withoutJitterLooksLikeAnImageNode_data()
{
    QTest::addColumn<int>("sliceCount");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QList<double>>("colour");

    // The rectangle is 0.55 high, about 563 pixels here. One strip has no inner seams; 7 strips of
    // about 80.5 pixels and 48 of about 11.7 put seams between pixel rows, where a gap or overlap
    // would show.
    QTest::newRow("1 strip") << 1 << QPointF() << QList<double>{1.0, 1.0, 1.0};
    QTest::newRow("7 strips") << 7 << QPointF() << QList<double>{1.0, 1.0, 1.0};
    QTest::newRow("48 strips, offset") << 48 << QPointF(0.05, -0.03) << QList<double>{1.0, 1.0, 1.0};
    QTest::newRow("16 strips, tinted") << 16 << QPointF() << QList<double>{1.0, 0.5, 0.0};
}

void SliceGLTest::withoutJitterLooksLikeAnImageNode()
{
    QFETCH(int, sliceCount);
    QFETCH(QPointF, offset);
    QFETCH(QList<double>, colour);

    KvexTexture* picture = KvexTextureManager::find(kPicture);
    Slice slice(m_stage.get());
    KvexImageNode plain(m_stage.get());
    // The list needs one element type, hence the cast of the Slice to its base. Setting both nodes
    // in one loop keeps the strips and the jitter as their sole differences.
    for (KvexImageNode* node : {static_cast<KvexImageNode*>(&slice), &plain}) {
        node->setRect(0.1, 0.1, 0.8, 0.65);
        node->setOffset(offset.x(), offset.y());
        node->setColor(colour[0], colour[1], colour[2]);
        node->setTexture(picture);
    }
    slice.setSliceCount(sliceCount);
    slice.setJitter(0.0);

    // Whatever numbers come, a jitter of 0 moves nothing.
    handOut({0, 32767, 12345});
    // Both nodes cover the same area, so one is hidden while the other is drawn.
    plain.setVisible(false);
    const unsigned long before = RandomGenerator::drawCount();
    const QImage sliced = m_stage->frameAt(1.0);
    // A number is used up for each strip even at jitter 0. The sequence is shared with other
    // effects, so skipping draws here would change the numbers they get.
    QCOMPARE(RandomGenerator::drawCount() - before, (unsigned long)sliceCount);

    slice.setVisible(false);
    plain.setVisible(true);
    const QImage reference = m_stage->frameAt(1.0);
    // Guards against comparing two empty frames: the point lies in the red top left quadrant and
    // must show it in the node's tint.
    KALMORIX_COMPARE_COLOR(viewPixel(m_stage->viewport(), reference, 0.2 + offset.x(), 0.2 + offset.y()),
                           qRgb(int(255 * colour[0]), 0, 0), 2);

    const int difference = largestDifference(sliced, reference);
    QVERIFY2(difference <= 2, QByteArray::number(difference));
}

// With jitter 0.2, value 0 gives (0 - 0.5) * 0.2 = -0.1 and moves the strip from 0.3 to 0.2, while
// 32767 gives 0.5000305 * 0.2 = 0.1000061. In the last row 0.5000305 * 2000 = 1000.061 brings
// -999.7 to 0.361; dividing by 32767 would give 0.3, a gap far wider than the margin in
// checkStrip().
void SliceGLTest::jitterMovesEachStripByItsRandomNumber_data()
{
    QTest::addColumn<double>("jitter");
    QTest::addColumn<double>("left");
    QTest::addColumn<int>("topValue");
    QTest::addColumn<int>("bottomValue");
    QTest::addColumn<double>("topStripLeft");
    QTest::addColumn<double>("bottomStripLeft");

    // The strip moves by (value / 32766 - 0.5) * jitter.
    QTest::newRow("0 left, 32767 right") << 0.2 << 0.3 << 0 << 32767 << 0.2 << 0.3 + 0.1000061;
    QTest::newRow("16383 keeps its place") << 0.2 << 0.3 << 16383 << 16383 << 0.3 << 0.3;
    // The sign of the jitter carries through: value 0 gives -0.5 * -0.2 = +0.1, so the strip goes
    // right to 0.4.
    QTest::newRow("negative jitter mirrors") << -0.2 << 0.3 << 0 << 32767 << 0.4 << 0.3 - 0.1000061;
    // With a jitter this large 32767 / 32766 and 32767 / 32767 lie 0.061 apart.
    QTest::newRow("scale is 1/32766") << 2000.0 << -999.7 << 32767 << 32767 << 0.3 + 0.0610388
                                      << 0.3 + 0.0610388;
}

void SliceGLTest::jitterMovesEachStripByItsRandomNumber()
{
    QFETCH(double, jitter);
    QFETCH(double, left);
    QFETCH(int, topValue);
    QFETCH(int, bottomValue);
    QFETCH(double, topStripLeft);
    QFETCH(double, bottomStripLeft);

    Slice slice(m_stage.get());
    slice.setRect(left, 0.1, left + 0.4, 0.7);
    slice.setTexture(KvexTextureManager::find(kPicture));
    // Two strips split the height 0.1 to 0.7 at 0.4, so the samples at 0.25 and 0.55 fall in the
    // middle of each.
    slice.setSliceCount(2);
    slice.setJitter(jitter);
    // Numbers are matched to strips by drawing order, so the top strip has to draw first.
    handOut({topValue, bottomValue});
    const QImage frame = m_stage->frameAt(1.0);

    // The top strip shows the picture's top half, the bottom strip its bottom half.
    checkStrip(frame, 0.25, topStripLeft, 0.4, testimages::topLeft, testimages::topRight);
    checkStrip(frame, 0.55, bottomStripLeft, 0.4, testimages::bottomLeft, testimages::bottomRight);
}

void SliceGLTest::randomNumbersPerDrawnFrame_data()
{
    QTest::addColumn<int>("sliceCount");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("texture");
    QTest::addColumn<int>("perFrame");

    QTest::newRow("16 strips") << 16 << true << "uploaded" << 16;
    QTest::newRow("1 strip") << 1 << true << "uploaded" << 1;
    QTest::newRow("48 strips") << 48 << true << "uploaded" << 48;
    // A count of zero or below is accepted; it draws no strip and uses no number.
    QTest::newRow("0 strips") << 0 << true << "uploaded" << 0;
    QTest::newRow("-3 strips") << -3 << true << "uploaded" << 0;
    // This row and the two below ask for 16 strips yet expect no draws: a node that shows nothing
    // must leave the shared sequence where it was.
    QTest::newRow("hidden") << 16 << false << "uploaded" << 0;
    QTest::newRow("no texture") << 16 << true << "none" << 0;
    QTest::newRow("texture never uploaded") << 16 << true << "not uploaded" << 0;
}

void SliceGLTest::randomNumbersPerDrawnFrame()
{
    QFETCH(int, sliceCount);
    QFETCH(bool, visible);
    QFETCH(QString, texture);
    QFETCH(int, perFrame);

    Slice slice(m_stage.get());
    slice.setRect(0.1, 0.1, 0.9, 0.65);
    slice.setSliceCount(sliceCount);
    slice.setJitter(0.1);
    slice.setVisible(visible);
    if (texture == "uploaded")
        slice.setTexture(KvexTextureManager::find(kPicture));
    else if (texture == "not uploaded")
        slice.setTexture(new KvexTexture(testimages::quadrants(8, 8), QStringLiteral("SliceGLTest.unregistered")));

    const unsigned long before = RandomGenerator::drawCount();
    QImage frame;
    // Two frames tell numbers drawn anew per frame from numbers drawn once and kept: 16 strips
    // must use 32, not 16.
    for (int i = 0; i < 2; ++i)
        frame = m_stage->frameAt(1.0 + i);
    QCOMPARE(RandomGenerator::drawCount() - before, (unsigned long)(2 * perFrame));
    if (perFrame == 0)
        QVERIFY(allBlack(frame));
    else
        KALMORIX_COMPARE_COLOR(viewPixel(m_stage->viewport(), frame, 0.3, 0.2), testimages::topLeft, 2);
}

void SliceGLTest::beatSlicerSetsJitterFromPulse_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("jitter");

    // Beats at 10 + k inside the open window (10, 20), each pulse 0.5 s long.
    QTest::newRow("on a beat") << 11.0 << 0.2;
    // A quarter second into a half-second pulse leaves half of it, and so half of the peak jitter
    // of 0.2.
    QTest::newRow("half-way down the pulse") << 11.25 << 0.1;
    QTest::newRow("between pulses") << 11.75 << 0.0;
    // There would be a beat at 10 + 0, but the window is open at its start, so it gives no pulse.
    QTest::newRow("window start") << 10.0 << 0.0;
    QTest::newRow("after the window") << 25.0 << 0.0;
}

void SliceGLTest::beatSlicerSetsJitterFromPulse()
{
    QFETCH(double, time);
    QFETCH(double, jitter);

    Slice slice(m_stage.get());
    slice.setRect(0.3, 0.1, 0.7, 0.7);
    slice.setTexture(KvexTextureManager::find(kPicture));
    // One strip means one number decides the whole picture's place, and checkStrip() can read the
    // jitter back from it.
    slice.setSliceCount(1);
    auto* slicer = new BeatSlicerAnimator(&slice);
    slicer->setStart(10.0);
    slicer->setDuration(10.0);
    slicer->setPeriod(1.0);
    slicer->setPulseLength(0.5);

    // Set by hand, and overwritten by the animator before the frame is drawn.
    slice.setJitter(0.7);
    handOut({0});
    const QImage frame = m_stage->frameAt(time);
    // Read after frameAt(), since the animator writes the jitter while the frame is made. The
    // comparison is relative, so the rows expecting 0.0 need exactly zero.
    QCOMPARE(slice.jitter(), jitter);
    // A random number of 0 moves the strip left by half the jitter.
    checkStrip(frame, 0.25, 0.3 - 0.5 * jitter, 0.4, testimages::topLeft, testimages::topRight);
}

void SliceGLTest::beatSlicerLeavesOtherNodesAlone()
{
    KvexImageNode plain(m_stage.get());
    plain.setRect(0.3, 0.1, 0.7, 0.7);
    plain.setTexture(KvexTextureManager::find(kPicture));
    auto* slicer = new BeatSlicerAnimator(&plain);
    slicer->setStart(10.0);
    slicer->setDuration(10.0);

    const unsigned long before = RandomGenerator::drawCount();
    const QImage frame = m_stage->frameAt(11.0);
    // A full pulse proves that the animator was running at its peak, so the unchanged node below
    // is not the result of an idle animator.
    QCOMPARE(slicer->pulse(), 1.0);
    QCOMPARE(RandomGenerator::drawCount(), before);
    QCOMPARE(QRectF(QPointF(plain.left(), plain.top()), QPointF(plain.right(), plain.bottom())),
             QRectF(QPointF(0.3, 0.1), QPointF(0.7, 0.7)));
    QCOMPARE(QPointF(plain.offsetX(), plain.offsetY()), QPointF(0.0, 0.0));
    QCOMPARE(plain.texture(), KvexTextureManager::find(kPicture));
    checkStrip(frame, 0.25, 0.3, 0.4, testimages::topLeft, testimages::topRight);
}

KALMORIX_GL_TEST_MAIN(SliceGLTest)

#include "SliceGLTest.moc"
