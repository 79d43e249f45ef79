// What the exporter reads back from its offscreen framebuffer: 0xAARRGGBB
// words in this machine's byte order, bottom row first, as QImage's ARGB32,
// FFmpeg's RGB32 and the YUV converter take them. A picture of four colours
// (each quadrant its own, alpha too) read back: the same words on a
// little-endian machine and a big-endian one, where bytes read as B, G, R, A
// would come back as 0xBBGGRRAA.
#include "export/draw/OffscreenContext.h"
#include "stage/KvexWidget.h"

#include <QImage>
#include <QTest>

class OffscreenReadGLTest : public QObject
{
    Q_OBJECT

private slots:
    void readsWordsInThisMachinesByteOrder()
    {
        OffscreenContext context;
        QString error;
        QVERIFY2(context.open(&error), qPrintable(error));
        QVERIFY(KvexWidget::setUpGL(UploadPacing::AtSetUp));
        const int width = 6;
        const int height = 4;
        QVERIFY2(context.setSize(QSize(width, height), &error), qPrintable(error));

        struct Quadrant
        {
            int x, y; // OpenGL's: from the bottom left
            QRgb colour;
        };
        const Quadrant quadrants[] = {
            {0, 0, qRgba(255, 0, 0, 255)},
            {width / 2, 0, qRgba(0, 255, 0, 192)},
            {0, height / 2, qRgba(0, 0, 255, 128)},
            {width / 2, height / 2, qRgba(16, 64, 192, 32)},
        };
        glEnable(GL_SCISSOR_TEST);
        for (const Quadrant& q : quadrants) {
            glScissor(q.x, q.y, width / 2, height / 2);
            glClearColor(qRed(q.colour) / 255.0f, qGreen(q.colour) / 255.0f, qBlue(q.colour) / 255.0f,
                         qAlpha(q.colour) / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);

        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(0);
        context.read(image.bits());
        QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
        // The image's first row is OpenGL's bottom one.
        for (const Quadrant& q : quadrants) {
            for (int y = q.y; y < q.y + height / 2; ++y) {
                for (int x = q.x; x < q.x + width / 2; ++x)
                    QCOMPARE(QString::number(image.pixel(x, y), 16), QString::number(q.colour, 16));
            }
        }
    }
};

QTEST_MAIN(OffscreenReadGLTest)
#include "OffscreenReadGLTest.moc"
