// Uploads on demand: the stage's OpenGL set-up uploads nothing; a
// texture uploads when first bound or when uploadNext() reaches it, in name
// order, and unreadable files are reported (all reads first, then the failed
// uploads) exactly once each. The registry's switch to OpenGL happens once per
// process, so this runs on its own.
#include "scene/KvexImageNode.h"
#include "stage/BackLayerCache.h"
#include "support/GLTest.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"
#include "textures/PendingImage.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

QStringList s_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        s_warnings << message;
}

const QString kSetImage = QStringLiteral("KvexTexture::setImage(): image is null.");
const QString kMakeGLTexture = QStringLiteral("KvexTexture::makeGLTexture(): m_image is null.");

} // namespace

class DeferredUploadGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void uploadsOnBindOrInTurn();
    void bindLeavesOutAPictureThePoolIsReading();
};

void DeferredUploadGLTest::uploadsOnBindOrInTurn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("quadrants.png"));
    QVERIFY(testimages::quadrants(40, 30).save(path));

    const auto add = [](PendingImage pending, const char* name) {
        auto* texture = new KvexTexture(std::move(pending), QStringLiteral("Deferred.") + QLatin1String(name));
        KvexTextureManager::add(texture, false);
        return texture;
    };
    KvexTexture* a = add(PendingImage::load(path), "a");
    KvexTexture* b = add(PendingImage::load(dir.filePath(QStringLiteral("absent.png"))), "b");
    KvexTexture* c = add(PendingImage::load(path), "c");
    KvexTexture* d = add(PendingImage::load(dir.filePath(QStringLiteral("absent2.png"))), "d");
    KvexTexture* e = add(PendingImage::load(path), "e");

    s_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    auto stage = std::make_unique<TestStage>(UploadPacing::OnDemand);
    const bool shown = stage->showAt(200, 150);
    const QStringList atSetUp = s_warnings;
    stage->makeCurrent();
    const GLuint beforeAny = a->glTexture() | b->glTexture() | c->glTexture() | e->glTexture();

    // Drawn before its turn: the bind uploads it, and it shows the picture.
    // (A read still under way would be left out of the frame; see below.)
    QTRY_VERIFY_WITH_TIMEOUT(e->imageReady(), 30000);
    auto* node = new KvexImageNode(stage.get());
    node->setTexture(e);
    node->setRect(0.0, 0.0, 1.0, 0.75);
    const QImage frame = stage->frameAt(0.0);
    stage->makeCurrent();
    const GLuint eAfterDraw = e->glTexture();
    const QStringList afterDraw = s_warnings;

    // The turns never wait for a read: until every read has finished they
    // upload nothing and say there is more to do.
    QTRY_VERIFY_WITH_TIMEOUT(a->imageReady() && b->imageReady() && c->imageReady() && d->imageReady(), 30000);
    s_warnings.clear();
    const bool first = KvexTextureManager::uploadNext();
    const GLuint aAfterFirst = a->glTexture();
    const QStringList afterFirst = s_warnings;
    s_warnings.clear();
    const bool second = KvexTextureManager::uploadNext();
    const QStringList afterSecond = s_warnings;
    const bool third = KvexTextureManager::uploadNext();
    const bool fourth = KvexTextureManager::uploadNext();
    const bool fifth = KvexTextureManager::uploadNext();
    s_warnings.clear();
    const bool bBinds = b->bind();
    const bool bBindsAgain = b->bind();
    const QStringList afterBinds = s_warnings;
    qInstallMessageHandler(previous);

    QVERIFY(shown);
    QVERIFY2(atSetUp.isEmpty(), qPrintable(atSetUp.join(QLatin1Char('\n'))));
    QCOMPARE(beforeAny, GLuint(0));
    QVERIFY(eAfterDraw != 0);
    QVERIFY(afterDraw.isEmpty());
    KALMORIX_COMPARE_COLOR(viewPixel(stage->viewport(), frame, 0.1, 0.1), testimages::topLeft, 8);
    KALMORIX_COMPARE_COLOR(viewPixel(stage->viewport(), frame, 0.9, 0.65), testimages::bottomRight, 8);

    // The first turn takes every read (both missing files reported) and uploads a.
    QVERIFY(first);
    QVERIFY(aAfterFirst != 0);
    QCOMPARE(afterFirst, (QStringList{kSetImage, kSetImage}));
    // b's turn: its upload fails once, with the usual warning.
    QVERIFY(second);
    QCOMPARE(afterSecond, QStringList{kMakeGLTexture});
    // c, then d (failing again), then nothing is left: e went up when drawn.
    QVERIFY(third);
    QVERIFY(c->glTexture() != 0);
    QVERIFY(fourth);
    QVERIFY(!fifth);
    QCOMPARE(d->glTexture(), GLuint(0));
    QVERIFY(glIsTexture(a->glTexture()) && glIsTexture(c->glTexture()) && glIsTexture(e->glTexture()));
    QVERIFY(a->glTexture() < c->glTexture());
    // A picture that never came binds nothing and says nothing more.
    QVERIFY(!bBinds);
    QVERIFY(!bBindsAgain);
    QVERIFY(afterBinds.isEmpty());
    stage->doneCurrent();
}

void DeferredUploadGLTest::bindLeavesOutAPictureThePoolIsReading()
{
    // Noise, so that a read of it takes a good while to decode.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    QVERIFY(testimages::noise(2048, 2048, 777).save(path));

    auto stage = std::make_unique<TestStage>(UploadPacing::OnDemand);
    QVERIFY(stage->showAt(200, 150));
    stage->setFrozen(true);
    auto* node = new KvexImageNode(stage.get());
    node->setRect(0.0, 0.0, 1.0, 0.75);
    const QImage black = stage->frameAt(0.0);

    // Caught as soon as the pool begins it, the read has its whole decode
    // still to go when the frame is drawn.
    // Not registered: the registry uploads what it is given once OpenGL is up.
    auto* reading = new KvexTexture(PendingImage::load(path), QStringLiteral("Deferred.noise"));
    reading->retain();
    reading->setUploadOnBind(true);
    QElapsedTimer waited;
    waited.start();
    while (!reading->imageUnderWay() && !reading->imageReady() && waited.elapsed() < 60000)
        QThread::usleep(100);
    QVERIFY2(reading->imageUnderWay(), "the pool never began the read, or finished it at once");
    node->setTexture(reading);
    reading->release();
    const QImage without = stage->frameAt(0.0);
    const bool stillPending = reading->hasPendingRead();
    const GLuint uploaded = reading->glTexture();

    // The frame did not wait: it went without the picture, which stays on its way.
    QVERIFY(stillPending);
    QCOMPARE(uploaded, GLuint(0));
    QCOMPARE(without, black);
    // Frames drawn meanwhile leave it out too, and keep it out of the back
    // layer cache, which would otherwise hold the frame without it (on this
    // machine the read outlasts the cache's steady frames: all of these frames
    // are drawn before it is in).
    int framesWithout = 1;
    while (reading->imageUnderWay() && framesWithout < BackLayerCache::kSteadyFrames + 5) {
        stage->frameAt(0.0);
        ++framesWithout;
    }
    // Nothing else draws a frozen stage: it asks for a frame of its own, whose
    // bind uploads the picture once the read is done.
    QTRY_VERIFY_WITH_TIMEOUT(reading->glTexture() != 0, 30000);
    QVERIFY(!reading->hasPendingRead());
    QVERIFY(stage->frameAt(0.0) != black);
}

KALMORIX_GL_TEST_MAIN(DeferredUploadGLTest)
#include "DeferredUploadGLTest.moc"
