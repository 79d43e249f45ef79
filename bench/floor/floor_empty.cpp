// Qt's floor: an empty full-screen QOpenGLWidget that clears and repaints as
// fast as the event loop allows, the way the show's stage does.
//
//   floor_empty [--seconds S]
#include "BenchOptions.h"
#include "SwapProbe.h"

#include <QApplication>
#include <QOpenGLFunctions>
#include <QTimer>

#include <cstring>
#include <cstdlib>

namespace {

class EmptyWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
protected:
    void initializeGL() override
    {
        initializeOpenGLFunctions();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    }
    void paintGL() override
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = BenchOptions(argc, argv, {"seconds"}).number("seconds", 0.0);
    // The same surface as the show's stage asks for.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setStencilBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);

    SwapProbe::mark("main");
    QApplication app(argc, argv);
    SwapProbe::mark("qapplication");
    EmptyWidget widget;
    SwapProbe probe(&widget, seconds);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &widget, [&widget] { widget.update(); });
    timer.start(0);
    widget.resize(800, 600);
    widget.showFullScreen();
    SwapProbe::mark("shown");
    app.exec();
    return 0;
}
