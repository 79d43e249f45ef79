// Program entry: reads the command line, starts the sound, builds the show
// full screen (or in a window) and runs it. Playing the show ends with status
// 0 on every road; an option error ends with 2 before anything starts, no
// display with 1.
#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/ExporterLauncher.h"
#include "app/ShowStartup.h"
#include "show/DataFolder.h"

#include <QStringList>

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
        return ExporterLauncher::exec(argv);

    DisplayCheck::preferReachablePlatform(arguments);
    if (!DisplayCheck::canShow(arguments)) {
        std::fputs(DisplayCheck::message(), stderr);
        return 1;
    }

    return ShowStartup::run(argc, argv, commandLine.startupSettings());
}
