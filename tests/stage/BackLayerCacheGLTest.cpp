// The back layer cache: frames drawn with it are the frames drawn without it,
// bit for bit, while it takes over the still back nodes and only them.
#include "support/GLTest.h"

#include "scene/KvexImageNode.h"
#include "scene/KvexRectNode.h"
#include "textures/KvexTexture.h"

#include <QPainter>

#include <memory>

namespace {

// A picture with detail everywhere, so any filtering difference shows.
QImage patternImage(int shift)
{
    QImage image(200, 150, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7 + shift) & 255, (y * 5) & 255, (x * y + shift) & 255, 128 + (x & 127)));
    }
    return image;
}

// Draws its own way, in a colour given for each frame: a stale copy of it
// would show. Counts its draws.
class FrontNode : public KvexRectNode
{
public:
    using KvexRectNode::KvexRectNode;
    int m_step = 0;
    int m_draws = 0;

protected:
    void draw() override
    {
        setColor((m_step * 37 % 256) / 255.0, 0.5, 0.25);
        ++m_draws;
        KvexRectNode::draw();
    }
};

// What the test does before a frame.
struct Step
{
    bool moveRect = false;     // shift the translucent rect each frame
    bool hidePicture = false;
    bool secondTexture = false; // the picture node shows the other texture
    bool newTexels = false;     // the shown texture gets another picture (once)
    QSize size;                 // resize the stage first when not empty
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

namespace {

struct Scene
{
    std::unique_ptr<TestStage> stage;
    KvexImageNode* picture = nullptr;
    KvexRectNode* rect = nullptr;
    FrontNode* front = nullptr;
    KvexTexture* textures[2] = {nullptr, nullptr};
};

Scene makeScene()
{
    Scene scene;
    scene.stage = std::make_unique<TestStage>();
    scene.picture = new KvexImageNode(scene.stage.get());
    scene.picture->setRect(0.0, 0.0, 1.0, 0.75);
    scene.rect = new KvexRectNode(scene.stage.get());
    scene.rect->setRect(0.2, 0.1, 0.6, 0.5);
    scene.rect->setColor(0.0, 0.3, 1.0);
    scene.rect->setAlpha(0.5);
    scene.front = new FrontNode(scene.stage.get());
    scene.front->setRect(0.7, 0.4, 0.9, 0.7);
    for (int i = 0; i < 2; ++i) {
        scene.textures[i] = new KvexTexture(patternImage(i * 90), QStringLiteral("pattern%1").arg(i));
        scene.textures[i]->retain();
        scene.textures[i]->setUploadOnBind(true);
    }
    scene.picture->setTexture(scene.textures[0]);
    return scene;
}

void releaseScene(Scene& scene)
{
    scene.stage->makeCurrent();
    for (KvexTexture* texture : scene.textures)
        texture->release();
    scene.stage->doneCurrent();
    scene.stage.reset();
}

// Draws the steps, one frame each, and returns the frames.
QList<QImage> drawSteps(Scene& scene, const QList<Step>& steps)
{
    QList<QImage> frames;
    bool replaced = false;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.newTexels && !replaced) {
            // Same texture object, and OpenGL hands out the freed name again.
            scene.stage->makeCurrent();
            scene.textures[0]->setImage(patternImage(200));
            scene.textures[0]->makeGLTexture();
            scene.stage->doneCurrent();
            replaced = true;
        }
        if (!step.size.isEmpty() && scene.stage->size() != step.size)
            scene.stage->resize(step.size);
        scene.rect->setOffset(step.moveRect ? 0.001 * double(i) : 0.0, 0.0);
        scene.picture->setVisible(!step.hidePicture);
        scene.picture->setTexture(scene.textures[step.secondTexture ? 1 : 0]);
        scene.front->m_step = int(i);
        frames << scene.stage->frameAt(0.0);
    }
    return frames;
}

QList<Step> repeat(const Step& step, int count)
{
    return QList<Step>(count, step);
}

} // namespace

class BackLayerCacheGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void framesMatchDrawingEveryNode_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        // How many back nodes the cache holds after the last frame, and how
        // often it must have been filled and copied from.
        QTest::addColumn<int>("cachedCount");
        QTest::addColumn<int>("minFills");
        QTest::addColumn<int>("minCopies");

        const int steady = BackLayerCache::kSteadyFrames;
        Step still;
        Step moving;
        moving.moveRect = true;
        QTest::newRow("all still") << repeat(still, steady + 10) << 2 << 1 << 9;
        QTest::newRow("rect moving over a still picture") << repeat(moving, steady + 10) << 1 << 1 << 9;
        QTest::newRow("rect stops moving") << repeat(moving, 10) + repeat(still, steady + 10) << 2 << 1 << 9;
        Step other;
        other.secondTexture = true;
        QTest::newRow("picture changes") << repeat(still, steady + 5) + repeat(other, steady + 5) << 2 << 2 << 8;
        Step newTexels;
        newTexels.newTexels = true;
        QTest::newRow("picture's texels replaced") << repeat(still, steady + 5) + repeat(newTexels, steady + 5) << 2 << 2 << 8;
        Step hidden;
        hidden.hidePicture = true;
        QTest::newRow("picture hidden: the rect alone") << repeat(hidden, steady + 10) << 2 << 1 << 9;
        Step smaller;
        smaller.size = QSize(400, 300);
        QTest::newRow("resized") << repeat(still, steady + 5) + repeat(smaller, 10) << 2 << 2 << 8;
    }

    void framesMatchDrawingEveryNode()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(int, cachedCount);
        QFETCH(int, minFills);
        QFETCH(int, minCopies);

        // A letterboxed size, so the bars and an offset viewport are part of it.
        Scene direct = makeScene();
        QVERIFY(direct.stage->showAt(500, 300));
        direct.stage->setBackLayerCacheEnabled(false);
        const QList<QImage> expected = drawSteps(direct, steps);
        QCOMPARE(direct.stage->backLayerCache().copies(), 0);
        releaseScene(direct);

        Scene cached = makeScene();
        QVERIFY(cached.stage->showAt(500, 300));
        const QList<QImage> frames = drawSteps(cached, steps);
        const BackLayerCache& cache = cached.stage->backLayerCache();
        QCOMPARE(cache.cachedCount(), qsizetype(cachedCount));
        QVERIFY2(cache.fills() >= minFills, qPrintable(QString::number(cache.fills())));
        QVERIFY2(cache.copies() >= minCopies, qPrintable(QString::number(cache.copies())));
        releaseScene(cached);

        QCOMPARE(frames.size(), expected.size());
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QImage a = frames[i].convertToFormat(QImage::Format_RGB32);
            const QImage b = expected[i].convertToFormat(QImage::Format_RGB32);
            QCOMPARE(a.size(), b.size());
            QVERIFY2(a == b, qPrintable(QStringLiteral("frame %1 differs from the frame drawn node by node").arg(i)));
        }
    }

    void backOfHiddenNodesIsNotCached()
    {
        // With nothing drawn at the back, a copy would only replace the clear.
        Scene scene = makeScene();
        QVERIFY(scene.stage->showAt(400, 300));
        Step hidden;
        hidden.hidePicture = true;
        scene.rect->setVisible(false);
        drawSteps(scene, repeat(hidden, BackLayerCache::kSteadyFrames + 5));
        QCOMPARE(scene.stage->backLayerCache().copies(), 0);
        QCOMPARE(scene.stage->backLayerCache().cachedCount(), qsizetype(0));
        releaseScene(scene);
    }

    void nodesThatDrawTheirOwnWayAreNeverCached()
    {
        // The front node is a subclass with its own draw(): even at the very
        // back, still in every visible respect, it is drawn every frame.
        TestStage stage;
        QVERIFY(stage.showAt(400, 300));
        auto* front = new FrontNode(&stage);
        front->setRect(0.0, 0.0, 1.0, 0.75);
        const int frames = BackLayerCache::kSteadyFrames + 5;
        for (int i = 0; i < frames; ++i)
            stage.frameAt(0.0);
        // Qt may paint on its own as well, never less.
        QVERIFY(front->m_draws >= frames);
        QCOMPARE(stage.backLayerCache().copies(), 0);
    }
};

KALMORIX_GL_TEST_MAIN(BackLayerCacheGLTest)
#include "BackLayerCacheGLTest.moc"
