// The stage draws on an EGL context as it does on GLX.
#include "GLTest.h"

#include "KvexRectNode.h"

// Draws one green rect and reads back a pixel inside it and one outside.
class StageEglTest : public QObject
{
    Q_OBJECT

private slots:
    void drawsOnEgl()
    {
        TestStage stage;
        QVERIFY(stage.showAt(640, 480));
        auto* rect = new KvexRectNode(&stage);
        rect->setRect(0.25, 0.25, 0.75, 0.5);
        rect->setColor(0, 1, 0);
        const QImage frame = stage.frameAt(0);
        QVERIFY(stage.isGLReady());
        // At 640x480 the view fills the frame, so this point is pixel (320, 240), inside the rect.
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.5, 0.375), qRgb(0, 255, 0));
        QCOMPARE(viewPixel(stage.viewport(), frame, 0.1, 0.1), qRgb(0, 0, 0));
    }
};

KALMORIX_GL_TEST_MAIN(StageEglTest)
#include "tst_stage_egl.moc"
