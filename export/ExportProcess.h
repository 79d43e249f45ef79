// The exporter as a process (kalmorix-render's --render, --frame, --join): no window,
// no display server and no audio device. The application object runs on Qt's offscreen platform
// so the show's widget tree can exist; drawing is on EGL.
#pragma once

#include "export/ExportSettings.h"

class ExportProcess
{
public:
    ExportProcess() = delete;

    // Runs the export and returns the exit status.
    static int run(int& argc, char** argv, const ExportSettings& settings);
};
