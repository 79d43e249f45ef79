// The stage draws on an EGL context as it does on GLX.
#include "support/GLTest.h"

#include "scene/KvexImageNode.h"
#include "scene/KvexRectNode.h"
#include "support/TestImages.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"
#include "textures/PendingImage.h"

#include <QTemporaryDir>

class StageEglGLTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void drawsOnEgl()
    {
        TestStage stage;
        QVERIFY(stage.showAt(640, 480));
        auto* rect = new KvexRectNode(&stage);
        rect->setRect(0.25, 0.25, 0.75, 0.5);
        rect->setColor(0, 1, 0);
        const QImage frame = stage.frameAt(0);
        QVERIFY(stage.isGLReady());
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.5, 0.375), qRgb(0, 255, 0));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.1, 0.1), qRgb(0, 0, 0));
    }

    // A picture read from a file, uploaded and drawn as on GLX: upright,
    // unmirrored, channels in place, alpha blended over what lies beneath.
    void imageOnEgl()
    {
        TestStage stage;
        QVERIFY(stage.showAt(500, 300));
        QTemporaryDir dir;
        QImage picture = testimages::quadrants(40, 30);
        // Three quarters transparent white over the red ground: 255 x 0.25 added to 255 x 0.75 red.
        for (int y = 17; y < 26; ++y) {
            for (int x = 22; x < 31; ++x)
                picture.setPixel(x, y, qRgba(255, 255, 255, 64));
        }
        const QString path = dir.filePath(QStringLiteral("quadrants.png"));
        QVERIFY(picture.save(path));
        const QString name = QStringLiteral("StageEglGLTest.quadrants");
        stage.makeCurrent();
        QVERIFY(KvexTextureManager::add(new KvexTexture(PendingImage::load(path), name), false));
        stage.doneCurrent();
        QVERIFY(KvexTextureManager::find(name)->glTexture() != 0);

        auto* ground = new KvexRectNode(&stage);
        ground->setRect(0.0, 0.0, 1.0, 0.75);
        ground->setColor(1, 0, 0);
        auto* image = new KvexImageNode(&stage);
        image->setTexture(KvexTextureManager::find(name));
        image->setRect(0.2, 0.15, 0.8, 0.6);
        const QImage frame = stage.frameAt(0);
        auto at = [&](double x, double y) { return viewPixel(stage.viewport(), frame, x, y); };
        // Quadrant centres of the 0.6 x 0.45 picture, away from the translucent patch.
        KALMORIX_COMPARE_COLOR(at(0.35, 0.2625), testimages::topLeft, 2);
        KALMORIX_COMPARE_COLOR(at(0.65, 0.2625), testimages::topRight, 2);
        KALMORIX_COMPARE_COLOR(at(0.35, 0.5), testimages::bottomLeft, 2);
        KALMORIX_COMPARE_COLOR(at(0.2 + 0.6 * 35.5 / 40, 0.15 + 0.45 * 27.5 / 30), testimages::bottomRight, 2);
        KALMORIX_COMPARE_COLOR(at(0.2 + 0.6 * 26.5 / 40, 0.15 + 0.45 * 21.5 / 30), qRgb(255, 64, 64), 3);
        KALMORIX_COMPARE_COLOR(at(0.1, 0.1), qRgb(255, 0, 0), 0);
    }
};

KALMORIX_GL_TEST_MAIN(StageEglGLTest)
#include "StageEglGLTest.moc"
