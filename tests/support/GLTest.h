// Helpers for tests that draw: a stage with a clock the test sets, a main()
// that installs the stage's surface format first, and view-to-pixel mapping
// for reading back rendered frames.
#pragma once

#include "stage/KvexWidget.h"

#include <QApplication>
#include <QImage>
#include <QTest>

class TestStage : public KvexWidget
{
public:
    explicit TestStage(UploadPacing pacing = UploadPacing::AtSetUp)
        : KvexWidget(nullptr, nullptr, pacing)
    {
    }

    double currentTime() override { return m_time; }
    void setTime(double seconds) { m_time = seconds; }

    // Shows the stage at a fixed size and waits until it can draw.
    bool showAt(int width, int height)
    {
        resize(width, height);
        show();
        return QTest::qWaitForWindowExposed(this) && isValid();
    }

    // Draws one frame at time t and reads it back.
    QImage frameAt(double seconds)
    {
        setTime(seconds);
        return grabFramebuffer();
    }

private:
    double m_time = 0.0;
};

// Pixel of a grabbed frame that shows view point (x, y), y down from 0 to 0.75.
inline QPoint viewToPixel(const QRect& viewport, const QImage& frame, double x, double y)
{
    const int top = frame.height() - (viewport.y() + viewport.height());
    return QPoint(viewport.x() + int(x * viewport.width()), top + int(y / 0.75 * viewport.height()));
}

inline QRgb viewPixel(const QRect& viewport, const QImage& frame, double x, double y)
{
    return frame.pixel(viewToPixel(viewport, frame, x, y)) | 0xFF000000u;
}

#define KALMORIX_GL_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv)                                       \
    {                                                                     \
        QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());    \
        QApplication app(argc, argv);                                     \
        TestClass test;                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                        \
        return QTest::qExec(&test, argc, argv);                           \
    }
