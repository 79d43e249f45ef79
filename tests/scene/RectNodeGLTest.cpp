// Flat-coloured rect nodes drawn on a letterboxed stage and read back: the quad
// lies at its rectangle plus offsets whatever the corner order, an opaque node
// hides what is below, later nodes lie on top, invisible nodes draw nothing.
#include "scene/KvexRectNode.h"
#include "support/GLTest.h"
#include "support/TestImages.h"

#include <QRectF>

#include <memory>

namespace {

// Samples sit this far (in view units, 4 pixels on the 400-pixel-wide view of
// the stage below) inside or outside an edge, clear of edge rasterisation.
constexpr double inset = 0.01;

// Empty when the corners and the centre of area show colour and the middles
// of the four strips just outside it are black; otherwise the first mismatch.
QString areaMismatch(const QImage& frame, const QRect& viewport, const QRectF& area, QRgb colour)
{
    struct Sample {
        double x, y;
        QRgb expected;
    };
    const double l = area.left(), t = area.top(), r = area.right(), b = area.bottom();
    const QRgb black = qRgb(0, 0, 0);
    const Sample samples[] = {
        {l + inset, t + inset, colour},
        {r - inset, t + inset, colour},
        {l + inset, b - inset, colour},
        {r - inset, b - inset, colour},
        {(l + r) / 2, (t + b) / 2, colour},
        {l - inset, (t + b) / 2, black},
        {r + inset, (t + b) / 2, black},
        {(l + r) / 2, t - inset, black},
        {(l + r) / 2, b + inset, black},
    };
    for (const Sample& s : samples) {
        const QRgb actual = viewPixel(viewport, frame, s.x, s.y);
        if (!testimages::colorNear(actual, s.expected))
            return QStringLiteral("at view (%1, %2): %3")
                .arg(s.x)
                .arg(s.y)
                .arg(QString::fromLatin1(testimages::describe(actual, s.expected)));
    }
    return QString();
}

} // namespace

class RectNodeGLTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void placement_data();
    void placement();
    void stacking();

private:
    std::unique_ptr<TestStage> m_stage;
};

void RectNodeGLTest::initTestCase()
{
    // Wider than 4:3: the view is 400 x 300 pixels with bars left and right.
    m_stage = std::make_unique<TestStage>();
    QVERIFY(m_stage->showAt(500, 300));
    QCOMPARE(m_stage->viewport(), QRect(50, 0, 400, 300));
}

void RectNodeGLTest::cleanupTestCase()
{
    m_stage.reset();
}

void RectNodeGLTest::cleanup()
{
    qDeleteAll(m_stage->findChildren<KvexNode*>(Qt::FindDirectChildrenOnly));
    KALMORIX_VERIFY_NO_GL_ERROR();
}

void RectNodeGLTest::placement_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QRectF>("area");
    const QRectF area(QPointF(0.2, 0.1), QPointF(0.5, 0.4));
    QTest::newRow("at rect") << 0.2 << 0.1 << 0.5 << 0.4 << QPointF(0, 0) << area;
    QTest::newRow("offset") << 0.2 << 0.1 << 0.5 << 0.4 << QPointF(0.1, 0.2) << area.translated(0.1, 0.2);
    QTest::newRow("negative offset") << 0.2 << 0.1 << 0.5 << 0.4 << QPointF(-0.15, -0.05)
                                     << area.translated(-0.15, -0.05);
    QTest::newRow("left > right") << 0.5 << 0.1 << 0.2 << 0.4 << QPointF(0, 0) << area;
    QTest::newRow("top > bottom") << 0.2 << 0.4 << 0.5 << 0.1 << QPointF(0, 0) << area;
    QTest::newRow("both reversed, offset") << 0.5 << 0.4 << 0.2 << 0.1 << QPointF(0.3, 0.25)
                                           << area.translated(0.3, 0.25);
}

void RectNodeGLTest::placement()
{
    QFETCH(double, left);
    QFETCH(double, top);
    QFETCH(double, right);
    QFETCH(double, bottom);
    QFETCH(QPointF, offset);
    QFETCH(QRectF, area);

    auto* node = new KvexRectNode(m_stage.get());
    node->setRect(left, top, right, bottom);
    node->setColor(1.0, 0.5, 0.25);
    // A later offset replaces an earlier one.
    node->setOffset(0.2, 0.2);
    node->setOffset(offset.x(), offset.y());

    const QImage frame = m_stage->frameAt(0.0);
    const QString mismatch = areaMismatch(frame, m_stage->viewport(), area, qRgb(255, 128, 64));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void RectNodeGLTest::stacking()
{
    const QRect viewport = m_stage->viewport();
    // Without setRect a node is a quad of zero size: nothing shows.
    new KvexRectNode(m_stage.get());
    auto* below = new KvexRectNode(m_stage.get());
    below->setRect(0.1, 0.1, 0.6, 0.5);
    below->setColor(0.0, 0.0, 1.0);
    auto* above = new KvexRectNode(m_stage.get());
    above->setRect(0.3, 0.2, 0.8, 0.6);
    above->setColor(0.0, 1.0, 0.0);
    auto* hidden = new KvexRectNode(m_stage.get());
    hidden->setRect(0.0, 0.0, 1.0, 0.75);
    hidden->setColor(1.0, 0.0, 0.0);
    hidden->setVisible(false);

    QImage frame = m_stage->frameAt(0.0);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.01, 0.01), qRgb(0, 0, 0), 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.2, 0.15), qRgb(0, 0, 255), 2);
    // The overlap shows only the later, opaque node.
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.45, 0.35), qRgb(0, 255, 0), 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.7, 0.55), qRgb(0, 255, 0), 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.9, 0.7), qRgb(0, 0, 0), 2);

    // The same node, visible, covers everything.
    hidden->setVisible(true);
    frame = m_stage->frameAt(0.0);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.45, 0.35), qRgb(255, 0, 0), 2);
    KALMORIX_COMPARE_COLOR(viewPixel(viewport, frame, 0.9, 0.7), qRgb(255, 0, 0), 2);
}

KALMORIX_GL_TEST_MAIN(RectNodeGLTest)
#include "RectNodeGLTest.moc"
