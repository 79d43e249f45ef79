// Helpers for tests that draw: a stage with a clock the test sets, a main()
// that installs the stage's surface format first, view-to-pixel mapping for
// reading back rendered frames, and the check every test function of a GL
// test ends with: no OpenGL error left pending.
#pragma once

#include "stage/KvexWidget.h"

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QTest>

// Errors left pending on the current context, drained: "0x0502, ..." or empty.
inline QString drainGLErrors()
{
    QStringList errors;
    for (GLenum error = glGetError(); error != GL_NO_ERROR && errors.size() < 64; error = glGetError())
        errors << QStringLiteral("0x%1").arg(error, 4, 16, QLatin1Char('0'));
    return errors.join(QStringLiteral(", "));
}

// What frames and stages destroyed since the last check left pending.
inline QStringList& glErrorsSeen()
{
    static QStringList errors;
    return errors;
}

// After every frame a stage draws (KvexWidget::setAfterFrameHook): Qt's
// read-back of a frame drains the error flags, so they are read here first.
inline void recordFrameGLErrors(KvexWidget* stage)
{
    const QString errors = drainGLErrors();
    if (!errors.isEmpty())
        glErrorsSeen() << stage->metaObject()->className() + QStringLiteral(" frame: ") + errors;
}

// Errors that frames left pending, and those pending now on the context of
// every OpenGL widget still there; empty when there are none.
inline QString takePendingGLErrors()
{
    QStringList found = glErrorsSeen();
    glErrorsSeen().clear();
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* gl = qobject_cast<QOpenGLWidget*>(widget);
        if (!gl || !gl->context())
            continue;
        gl->makeCurrent();
        const QString errors = drainGLErrors();
        gl->doneCurrent();
        if (!errors.isEmpty())
            found << gl->metaObject()->className() + QStringLiteral(": ") + errors;
    }
    return found.join(QStringLiteral("; "));
}

// Each GL test function ends with this (the test's cleanup()), as Magnum's
// tests end with MAGNUM_VERIFY_NO_GL_ERROR: an error a draw left pending
// fails the test that caused it, not a later check that happens to look.
#define KALMORIX_VERIFY_NO_GL_ERROR()                                                                                  \
    do {                                                                                                               \
        const QString pendingErrors = takePendingGLErrors();                                                           \
        QVERIFY2(pendingErrors.isEmpty(), qPrintable(QStringLiteral("OpenGL errors pending: ") + pendingErrors));     \
    } while (false)

class TestStage : public KvexWidget
{
public:
    explicit TestStage(UploadPacing pacing = UploadPacing::AtSetUp)
        : KvexWidget(nullptr, nullptr, pacing)
    {
    }

    // A stage made and gone within a test is checked as it goes.
    ~TestStage() override
    {
        if (!context())
            return;
        makeCurrent();
        const QString errors = drainGLErrors();
        if (!errors.isEmpty())
            glErrorsSeen() << QStringLiteral("TestStage: ") + errors;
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
        KvexWidget::setAfterFrameHook(&recordFrameGLErrors);              \
        QApplication app(argc, argv);                                     \
        TestClass test;                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                        \
        return QTest::qExec(&test, argc, argv);                           \
    }
