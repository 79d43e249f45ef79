// Program entry: starts the sound, builds the show full screen and runs it;
// the exit status is 0 on every road.
#include "Gorvak.h"
#include "QuitRequest.h"

#include "fsound.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Every OpenGL widget takes this format, so it is set before the
    // application object exists.
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());

    QApplication app(argc, argv);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    if (!FSOUND_Init(44100, 32, 0)) {
        std::fputs("FMOD failed to init, aborting.\n", stderr);
        return 0;
    }
    // Before anything draws, so the spectrum always follows what plays.
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);

    QuitRequest::open(&app);
    {
        Gorvak show;
        show.setWindowTitle(QStringLiteral("KALMORIX"));
        show.resize(800, 600);
        show.showFullScreen();
        app.exec();
        // A quit request that arrives from now on (the end of the music during
        // shutdown, say) must do nothing.
        QuitRequest::close();
    }
    return 0;
}
