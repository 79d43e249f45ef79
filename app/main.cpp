// Program entry: reads the command line, starts the sound, builds the show
// full screen (or in a window) and runs it. Playing the show ends with status
// 0 on every road; an option error ends with 2 before anything starts, no
// display with 1.
#include "app/CommandLine.h"
#include "app/DataFolder.h"
#include "app/DisplayCheck.h"
#include "app/ExportProgram.h"
#include "app/Gorvak.h"
#include "app/QuitRequest.h"

#include "sound/fsound.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object: help, version and option errors need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action()) {
    case CommandLine::Action::PrintHelp:
    case CommandLine::Action::PrintVersion:
        std::fputs(qPrintable(commandLine.message()), stdout);
        return commandLine.exitStatus();
    case CommandLine::Action::Error:
        std::fputs(qPrintable(commandLine.message()), stderr);
        return commandLine.exitStatus();
    case CommandLine::Action::Render:
    case CommandLine::Action::Frame:
    case CommandLine::Action::Play:
        break;
    }
    const QString dataError = DataFolder::optionError(commandLine.dataDir());
    if (!dataError.isEmpty()) {
        std::fputs(qPrintable(CommandLine::usageError(dataError)), stderr);
        return 2;
    }

    // Export needs no display and no sound device, and runs as a program of
    // its own.
    if (commandLine.action() == CommandLine::Action::Render || commandLine.action() == CommandLine::Action::Frame)
        return ExportProgram::exec(argv);

    DisplayCheck::preferReachablePlatform(arguments);
    if (!DisplayCheck::canShow(arguments)) {
        std::fputs(DisplayCheck::message(), stderr);
        return 1;
    }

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
        Gorvak show(DataFolder::locate(commandLine.dataDir(), QDir::currentPath(),
                                       QCoreApplication::applicationDirPath()),
                    commandLine.start());
        show.setWindowTitle(QStringLiteral("KALMORIX"));
        // Also the size Alt+Return returns to from full screen.
        show.resize(commandLine.windowSize());
        if (commandLine.windowed())
            show.show();
        else
            show.showFullScreen();
        app.exec();
        // A quit request that arrives from now on (the end of the music during
        // shutdown, say) must do nothing.
        QuitRequest::close();
    }
    return 0;
}
