#include "app/ShowStartup.h"

#include "show/DataFolder.h"
#include "show/Gorvak.h"
#include "show/QuitRequest.h"
#include "sound/fsound.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int ShowStartup::run(int& argc, char** argv, const Settings& settings, const MakeShow& makeShow,
                     const StepHook& stepHook)
{
    const auto step = [&stepHook](Step done, Gorvak* show) {
        if (stepHook)
            stepHook(done, show);
    };

    // Every OpenGL widget takes this format, so it is set before the
    // application object exists.
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    QApplication app(argc, argv);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    step(Step::Application, nullptr);

    if (!FSOUND_Init(44100, 32, 0)) {
        std::fputs("FMOD failed to init, aborting.\n", stderr);
        return 0;
    }
    // Before anything draws, so the spectrum always follows what plays.
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    step(Step::Sound, nullptr);

    QuitRequest::open(&app);
    {
        const QString dataDir
            = DataFolder::locate(settings.dataDir, QDir::currentPath(), QCoreApplication::applicationDirPath());
        const std::unique_ptr<Gorvak> show
            = makeShow ? makeShow(dataDir, settings.start)
                       : std::make_unique<Gorvak>(dataDir, settings.start, Gorvak::Music::Play,
                                                  settings.loop ? Gorvak::AtEnd::StartOver : Gorvak::AtEnd::Quit);
        // Each frame shows the music heard when it reaches the screen.
        show->setFrameLead(true);
        step(Step::Constructed, show.get());
        show->setWindowTitle(QStringLiteral("KALMORIX"));
        show->resize(settings.windowSize);
        if (settings.windowed)
            show->show();
        else
            show->showFullScreen();
        step(Step::Shown, show.get());
        app.exec();
        step(Step::Finished, show.get());
        // A quit request that arrives from now on (the end of the music during
        // shutdown, say) must do nothing.
        QuitRequest::close();
    }
    return 0;
}
