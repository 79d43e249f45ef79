// The program's export road (--render, --frame): no window, no display server
// and no audio device. The application object runs on Qt's offscreen platform
// so the show's widget tree can exist; drawing is on EGL.
#pragma once

#include "export/ExportSettings.h"

class CommandLine;

class ExportCommand
{
public:
    ExportCommand() = delete;

    // The export the parsed command line asks for (--render or --frame).
    static ExportSettings settingsFrom(const CommandLine& commandLine);

    // Runs the export and returns the exit status.
    static int run(int& argc, char** argv, const ExportSettings& settings);
};
