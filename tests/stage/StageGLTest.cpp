// The stage's frame loop, letterboxed drawing and keys, on a real GL context.
#include "support/GLTest.h"

#include "animation/KvexAnimator.h"
#include "scene/KvexRectNode.h"
#include "stage/AnimatorRegistry.h"
#include "stage/FrameClock.h"

#include <QTimer>

namespace {

// Judges a stage by its effects: the order of animator runs and draws, the pixels of a grabbed
// frame, the window state and the event loop's result. The logging node and animator append to
// this shared list, so one comparison covers a whole frame's sequence. It must start empty, which
// init() sees to before each test function and data row. Each test builds its own stage on the
// stack, which takes its nodes and their animators with it.
QStringList s_log;

// A node that records its draws and draws a rect.
class LoggingNode : public KvexRectNode
{
public:
    LoggingNode(QObject* parent, const QString& tag)
        : KvexRectNode(parent)
        , m_tag(tag)
    {
    }

protected:
    void draw() override
    {
        s_log << QStringLiteral("draw ") + m_tag;
        KvexRectNode::draw();
    }

private:
    QString m_tag;
};

// An animator that records when it runs and what frame time it saw.
class LoggingAnimator : public KvexAnimator
{
public:
    LoggingAnimator(KvexNode* node, const QString& tag)
        : KvexAnimator(node)
        , m_tag(tag)
    {
    }

    // Reads the clock during the call, so the logged time shows that the frame time was set before
    // the animators ran.
    void animate() override { s_log << QStringLiteral("animate %1 at %2").arg(m_tag).arg(frameTime()); }

private:
    QString m_tag;
};

} // namespace

class StageGLTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after the test's stage is gone, so errors of its frames reach this check through the
    // list the frame hook and ~TestStage() fill.
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void init() { s_log.clear(); }

    void framesRunAnimatorsInOrderThenDrawDirectChildNodes()
    {
        TestStage stage;
        // Shown while it has no nodes: frames painted during the wait log nothing. No events are
        // processed between here and frameAt(), so the log holds exactly one frame.
        QVERIFY(stage.showAt(400, 300));
        auto* first = new LoggingNode(&stage, QStringLiteral("first"));
        new QObject(&stage); // not a node: skipped
        auto* second = new LoggingNode(&stage, QStringLiteral("second"));
        auto* hidden = new LoggingNode(&stage, QStringLiteral("hidden"));
        hidden->setVisible(false);
        new LoggingNode(first, QStringLiteral("grandchild")); // not a direct child: not drawn
        // Registered in this order, whatever nodes they belong to.
        new LoggingAnimator(second, QStringLiteral("A"));
        // Hiding a node stops its drawing but not its animator, so B is expected in the log while
        // "draw hidden" is not.
        new LoggingAnimator(hidden, QStringLiteral("B"));
        new LoggingAnimator(first, QStringLiteral("C"));

        stage.frameAt(2.5);
        const QStringList expected = {
            QStringLiteral("animate A at 2.5"), QStringLiteral("animate B at 2.5"),
            QStringLiteral("animate C at 2.5"), QStringLiteral("draw first"),
            QStringLiteral("draw second"),
        };
        QCOMPARE(s_log, expected);
    }

    void emptyRegistryStillAdvancesTheClock()
    {
        // The registry outlives a single stage; an animator left over from an earlier test would
        // fail here.
        QVERIFY(animatorRegistry().isEmpty());
        TestStage stage;
        stage.setTime(7.25);
        stage.advanceFrame();
        QCOMPARE(frameTime(), 7.25);
    }

    void letterboxedStageDrawsNodesInTheViewAndLeavesBarsBlack()
    {
        TestStage stage;
        QVERIFY(stage.showAt(1280, 1024));
        // The full width gives a height of 1280 * 3 / 4 = 960, and the 64 spare rows split into 32
        // on each side.
        QCOMPARE(stage.viewport(), QRect(0, 32, 1280, 960));

        auto* back = new KvexRectNode(&stage);
        back->setRect(0, 0, 1, 0.75);
        back->setColor(0, 0, 1);
        // Later node on top; drawn with its offset and reversed corners.
        auto* front = new KvexRectNode(&stage);
        // The arguments are two corners, not a corner and a size: x runs from 0.5 to 0.75 and y
        // from 0.25 to 0.5 before the offset.
        front->setRect(0.75, 0.5, 0.5, 0.25);
        front->setOffset(0.125, 0.0625);
        front->setColor(1, 0, 0);
        auto* invisible = new KvexRectNode(&stage);
        invisible->setRect(0, 0, 1, 0.75);
        invisible->setColor(0, 1, 0);
        // Added last and as large as the view, it would turn every view pixel checked below green
        // if it were drawn.
        invisible->setVisible(false);

        const QImage frame = stage.frameAt(0);
        QCOMPARE(frame.size(), QSize(1280, 1024));
        // Bars above and below the view keep the clear colour.
        QCOMPARE(frame.pixel(640, 10) | 0xFF000000u, qRgb(0, 0, 0));
        QCOMPARE(frame.pixel(640, 1015) | 0xFF000000u, qRgb(0, 0, 0));
        // The view's top-left and bottom-right corners.
        QCOMPARE(frame.pixel(2, 34) | 0xFF000000u, qRgb(0, 0, 255));
        QCOMPARE(frame.pixel(1277, 989) | 0xFF000000u, qRgb(0, 0, 255));
        // The front rect spans x 0.625..0.875, y 0.3125..0.5625 in view units.
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.75, 0.4375), qRgb(255, 0, 0));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.63, 0.32), qRgb(255, 0, 0));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.87, 0.555), qRgb(255, 0, 0));
        // Just outside each edge in turn: the left edge is at 0.625 * 1280 = column 800, and 0.615
        // reads column 787.
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.615, 0.4375), qRgb(0, 0, 255));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.885, 0.4375), qRgb(0, 0, 255));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.75, 0.30), qRgb(0, 0, 255));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.75, 0.575), qRgb(0, 0, 255));
    }

    // A tile of a wall draws its part of the picture made for the whole
    // wall: here the top right screen of 2 x 2, 40 and 30 pixels behind the
    // frames, so the wall is 840 x 630 (exactly 4:3) and the tile shows view
    // x 440/840 to 1, y 0 to 300/630 of 0.75.
    void aTileDrawsItsPartOfTheWall()
    {
        TestStage stage;
        WallTile wall;
        wall.columns = 2;
        wall.rows = 2;
        wall.column = 1;
        wall.bezelX = 40;
        wall.bezelY = 30;
        stage.setWall(wall);
        QVERIFY(stage.showAt(400, 300));
        auto* back = new KvexRectNode(&stage);
        back->setRect(0, 0, 1, 0.75);
        back->setColor(0, 0, 1);
        auto* front = new KvexRectNode(&stage);
        front->setRect(0.6, 0.1, 0.8, 0.2);
        front->setColor(1, 0, 0);

        QImage frame = stage.frameAt(0);
        QCOMPARE(frame.size(), QSize(400, 300));
        QCOMPARE(stage.viewport(), QRect(0, 0, 400, 300));
        // The front rect: tile x = view x * 840 - 440, y = view y * 840.
        QCOMPARE(frame.pixel(148, 126) | 0xFF000000u, qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(58, 126) | 0xFF000000u, qRgb(0, 0, 255));
        QCOMPARE(frame.pixel(70, 126) | 0xFF000000u, qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(226, 126) | 0xFF000000u, qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(240, 126) | 0xFF000000u, qRgb(0, 0, 255));
        QCOMPARE(frame.pixel(148, 76) | 0xFF000000u, qRgb(0, 0, 255));
        QCOMPARE(frame.pixel(148, 90) | 0xFF000000u, qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(148, 175) | 0xFF000000u, qRgb(0, 0, 255));

        // A screen left of a 4:3 picture on a wall of three shows only bars.
        WallTile row;
        row.columns = 3;
        stage.setWall(row);
        frame = stage.frameAt(0);
        QVERIFY(stage.viewport().isEmpty());
        QCOMPARE(frame.pixel(200, 150) | 0xFF000000u, qRgb(0, 0, 0));
        QCOMPARE(frame.pixel(399, 0) | 0xFF000000u, qRgb(0, 0, 0));

        // Back to a wall of one: the plain letterbox, at the same size.
        stage.setWall(WallTile());
        frame = stage.frameAt(0);
        QCOMPARE(stage.viewport(), QRect(0, 0, 400, 300));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.7, 0.15), qRgb(255, 0, 0));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.5, 0.15), qRgb(0, 0, 255));
    }

    void altReturnTogglesFullScreen_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << true;
        QTest::newRow("Alt+Shift+Return") << int(Qt::Key_Return) << int(Qt::AltModifier | Qt::ShiftModifier) << true;
        QTest::newRow("Return alone") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        // The keypad's Enter is a key code of its own, so Alt with it must leave the window as it
        // is.
        QTest::newRow("Alt+keypad Enter") << int(Qt::Key_Enter) << int(Qt::AltModifier | Qt::KeypadModifier) << false;
        QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << false;
    }

    void altReturnTogglesFullScreen()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, toggles);
        TestStage stage;
        QVERIFY(stage.showAt(800, 600));
        QVERIFY(!stage.isFullScreen());

        QTest::keyClick(&stage, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(stage.isFullScreen(), toggles);
        // A second press must undo the first; in rows that do not toggle, the stage simply stays
        // windowed.
        QTest::keyClick(&stage, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!stage.isFullScreen());
    }

    void escapeQuits_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::NoModifier);
        QTest::newRow("Alt+Escape") << int(Qt::AltModifier);
    }

    void escapeQuits()
    {
        QFETCH(int, modifiers);
        TestStage stage;
        QVERIFY(stage.showAt(320, 240));
        // quit() ends the application's event loop with result 0; without the
        // key the guard ends it with 1.
        QTimer::singleShot(0, &stage, [&] { QTest::keyClick(&stage, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers)); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(5000);
        // The zero timer delivers the click only once this loop runs, since a quit() before exec()
        // would have no effect.
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void destroyingTheStageDestroysNodesAndTheirAnimators()
    {
        // Counted relative to the start, so the test does not depend on an empty registry.
        const qsizetype before = animatorRegistry().size();
        {
            TestStage stage;
            auto* node = new LoggingNode(&stage, QStringLiteral("n"));
            new LoggingAnimator(node, QStringLiteral("a"));
            QCOMPARE(animatorRegistry().size(), before + 1);
        }
        QCOMPARE(animatorRegistry().size(), before);
    }
};

KALMORIX_GL_TEST_MAIN(StageGLTest)
#include "StageGLTest.moc"
