// Program entry: reads the command line, starts the sound, builds the show
// full screen (or in a window) and runs it. Playing the show ends with status
// 0 on every road; an option error ends with 2 before anything starts, no
// display (or one that does not answer, or a platform that cannot draw) with 1.
#include "programs/DisplayCheck.h"
#include "programs/ExporterLauncher.h"
#include "programs/ProgramArguments.h"
#include "programs/ShowStartup.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object: help, version and option errors need no display.
    const ProgramArguments arguments(argc, argv, ProgramArguments::Program::Player);
    if (arguments.endsHere())
        return arguments.exitStatus();
    const CommandLine& commandLine = arguments.commandLine();

    // Export needs no display and no sound device, and runs as a program of
    // its own.
    const CommandLine::Action action = commandLine.action();
    if (action == CommandLine::Action::Render || action == CommandLine::Action::Frame
        || action == CommandLine::Action::Join)
        return ExporterLauncher::exec(argv);

    DisplayCheck::preferReachablePlatform(arguments.arguments());
    const QByteArray displayProblem = DisplayCheck::problem(arguments.arguments());
    if (!displayProblem.isEmpty()) {
        std::fputs(displayProblem.constData(), stderr);
        return 1;
    }

    return ShowStartup::run(argc, argv, commandLine.startupSettings());
}
