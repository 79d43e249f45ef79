// A stage whose OpenGL context Qt destroys and makes again mid-show (the
// stage put into another top-level window, or back into one of its own):
// the first frame in the new context is the picture the old one drew, every
// texture is a texture of the new context, and the back layer cache fills
// again there.
#include "support/GLTest.h"
#include "support/TestImages.h"

#include "scene/KvexImageNode.h"
#include "scene/KvexRectNode.h"
#include "textures/ContextGroup.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QVBoxLayout>

#include <memory>

namespace {

// A picture with detail everywhere and alpha, so any texel that comes back
// wrong shows.
QImage patternImage()
{
    QImage image(200, 150, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7) & 255, (y * 5) & 255, (x * y) & 255, 128 + (x & 127)));
    }
    return image;
}

// Draws its own way, so the stage draws it every frame.
class EveryFrameNode : public KvexRectNode
{
public:
    using KvexRectNode::KvexRectNode;

protected:
    void draw() override { KvexRectNode::draw(); }
};

// What happens to the stage's window.
enum class Move {
    // Put into a new top-level window: Qt makes a new context for it.
    IntoAnotherWindow,
    // Taken out of that window into one of its own again.
    BackToItsOwnWindow,
};

} // namespace

Q_DECLARE_METATYPE(Move)

class ContextReturnGLTest : public QObject
{
    Q_OBJECT

private:
    // The registry's texture, and one that only its node holds.
    const QString m_registered = QStringLiteral("ContextReturnGLTest.quadrants");
    KvexTexture* m_own = nullptr;

    // Draws until the back layer cache holds the picture, and returns the frame.
    static QImage steadyFrame(TestStage& stage)
    {
        for (int i = 0; i < BackLayerCache::kSteadyFrames + 5; ++i)
            stage.frameAt(1.0);
        return stage.frameAt(1.0).convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        QVERIFY(KvexTextureManager::add(new KvexTexture(testimages::quadrants(64, 48), m_registered), false));
    }

    void cleanupTestCase() { KvexTextureManager::remove(m_registered, true); }

    void newContextDrawsTheSamePicture_data()
    {
        QTest::addColumn<QList<Move>>("moves");
        QTest::newRow("into another window") << QList<Move>{Move::IntoAnotherWindow};
        QTest::newRow("into another window and back")
            << QList<Move>{Move::IntoAnotherWindow, Move::BackToItsOwnWindow};
    }

    void newContextDrawsTheSamePicture()
    {
        QFETCH(QList<Move>, moves);
        auto stage = std::make_unique<TestStage>();
        // Three back nodes the cache takes (two pictures, one translucent
        // rect over them) and one in front drawn every frame.
        auto* picture = new KvexImageNode(stage.get());
        picture->setRect(0.0, 0.0, 1.0, 0.75);
        m_own = new KvexTexture(patternImage(), QStringLiteral("own"));
        m_own->setUploadOnBind(true);
        picture->setTexture(m_own);
        auto* quadrants = new KvexImageNode(stage.get());
        quadrants->setRect(0.1, 0.1, 0.5, 0.4);
        quadrants->setTexture(KvexTextureManager::find(m_registered));
        auto* rect = new KvexRectNode(stage.get());
        rect->setRect(0.3, 0.2, 0.9, 0.6);
        rect->setColor(0.0, 0.3, 1.0);
        rect->setAlpha(0.5);
        auto* front = new EveryFrameNode(stage.get());
        front->setRect(0.6, 0.5, 0.95, 0.7);
        front->setColor(1.0, 0.5, 0.25);
        front->setAlpha(0.75);

        // Letterboxed, so the bars and an offset view are part of the picture.
        QVERIFY(stage->showAt(500, 300));
        const QImage before = steadyFrame(*stage);
        QCOMPARE(stage->backLayerCache().cachedCount(), qsizetype(3));
        // Both pictures are in it.
        const QRgb red = viewPixel(stage->viewport(), before, 0.12, 0.12);
        QVERIFY2(testimages::colorNear(red, testimages::topLeft), testimages::describe(red, testimages::topLeft));
        QVERIFY(viewPixel(stage->viewport(), before, 0.05, 0.7) != qRgb(0, 0, 0));

        std::unique_ptr<QWidget> container;
        for (const Move move : moves) {
            int ended = 0;
            contextgroup::onEnd(stage->context(), this, [&ended] { ++ended; });
            const int fills = stage->backLayerCache().fills();
            if (move == Move::IntoAnotherWindow) {
                container = std::make_unique<QWidget>();
                auto* layout = new QVBoxLayout(container.get());
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(stage.get());
                container->resize(500, 300);
                container->show();
                QVERIFY(QTest::qWaitForWindowExposed(container.get()));
            } else {
                stage->setParent(nullptr);
                container.reset();
                QVERIFY(stage->showAt(500, 300));
            }
            QTRY_VERIFY(stage->isValid());
            QCOMPARE(ended, 1);
            QVERIFY(stage->isGLReady());

            // The very next frame, before the cache has anything again.
            const QImage next = stage->frameAt(1.0).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(next.size(), before.size());
            QVERIFY2(next == before, "the first frame in the new context is not the picture before");

            // Every texture is one of this context, with the texels it had.
            stage->makeCurrent();
            for (const KvexTexture* texture : {m_own, KvexTextureManager::find(m_registered)}) {
                QVERIFY2(texture->glTexture() != 0, qPrintable(texture->name()));
                QVERIFY(glIsTexture(texture->glTexture()));
            }
            stage->doneCurrent();

            const QImage steady = steadyFrame(*stage);
            QVERIFY(stage->backLayerCache().fills() > fills);
            QCOMPARE(stage->backLayerCache().cachedCount(), qsizetype(3));
            QVERIFY2(steady == before, "the frames in the new context are not the picture before");
        }
        m_own = nullptr;
        stage.reset();
        container.reset();
    }

    // A stage that goes takes its textures' texels along out of the
    // context, and the next stage draws them.
    void nextStageDrawsWhatTheLastHeld()
    {
        QImage first;
        {
            TestStage stage;
            auto* quadrants = new KvexImageNode(&stage);
            quadrants->setRect(0.0, 0.0, 1.0, 0.75);
            quadrants->setTexture(KvexTextureManager::find(m_registered));
            QVERIFY(stage.showAt(400, 300));
            first = stage.frameAt(0.0).convertToFormat(QImage::Format_RGB32);
        }
        const KvexTexture* texture = KvexTextureManager::find(m_registered);
        QCOMPARE(texture->glTexture(), GLuint(0));
        TestStage stage;
        auto* quadrants = new KvexImageNode(&stage);
        quadrants->setRect(0.0, 0.0, 1.0, 0.75);
        quadrants->setTexture(KvexTextureManager::find(m_registered));
        QVERIFY(stage.showAt(400, 300));
        QCOMPARE(stage.frameAt(0.0).convertToFormat(QImage::Format_RGB32), first);
        QVERIFY(texture->glTexture() != 0);
    }

    void stageEndKeepsOrDropsTheTexels_data()
    {
        QTest::addColumn<bool>("picturesEndWithStage");
        QTest::newRow("texels kept for a next stage") << false;
        QTest::newRow("the program's last stage: texels dropped") << true;
    }

    // A stage that says nothing is drawn after it (the program's show at its
    // exit) frees its textures without reading their texels back into
    // memory; by default they come back for the next stage.
    void stageEndKeepsOrDropsTheTexels()
    {
        QFETCH(bool, picturesEndWithStage);
        const QString name = QStringLiteral("ContextReturnGLTest.atEnd");
        auto* texture = new KvexTexture(testimages::quadrants(64, 48), name);
        // Taken in by the registry once the stage's context is there, which
        // uploads it at once; the texture outlives the stage.
        texture->retain();
        {
            TestStage stage;
            stage.setPicturesEndWithStage(picturesEndWithStage);
            QVERIFY(stage.showAt(400, 300));
            stage.makeCurrent();
            QVERIFY(KvexTextureManager::add(texture, false));
            stage.doneCurrent();
            auto* quadrants = new KvexImageNode(&stage);
            quadrants->setRect(0.0, 0.0, 1.0, 0.75);
            quadrants->setTexture(texture);
            stage.frameAt(0.0);
            QVERIFY(texture->glTexture() != 0);
            QVERIFY(texture->image().isNull());
        }
        KvexTextureManager::remove(name, true);
        const std::unique_ptr<KvexTexture, void (*)(KvexTexture*)> held(texture, [](KvexTexture* t) { t->release(); });
        QCOMPARE(texture->glTexture(), GLuint(0));
        QCOMPARE(texture->image().isNull(), picturesEndWithStage);
        QCOMPARE(texture->uploadOnBind(), !picturesEndWithStage);
        if (!picturesEndWithStage)
            QCOMPARE(texture->image().size(), QSize(64, 64));
    }
};

KALMORIX_GL_TEST_MAIN(ContextReturnGLTest)
#include "ContextReturnGLTest.moc"
