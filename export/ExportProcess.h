// The exporter as a process (kalmorix-render's --render, --frame, --join): no window,
// no display server and no audio device. The application object runs on Qt's offscreen platform
// so the show's widget tree can exist; drawing is on EGL.
#pragma once

#include "export/ExportSettings.h"
#include "export/draw/FrameRenderer.h"

class ExportProcess
{
public:
    ExportProcess() = delete;

    // Runs the export and returns the exit status. Its drawing workers run
    // this same executable.
    static int run(int& argc, char** argv, const ExportSettings& settings);

    // A drawing worker (kalmorix-render --export-worker FD INDEX): draws its
    // frames into the export's memory behind descriptor FD; the exit status.
    // `drawHook` goes to its renderer (FrameRenderer::setDrawHook): the GL
    // tests' own worker program passes one, kalmorix-render none.
    static int runWorker(int& argc, char** argv, int descriptor, int index,
                         const FrameRenderer::DrawHook& drawHook = {});
    // The worker's command line: true with its descriptor and index.
    static bool isWorker(int argc, char** argv, int* descriptor, int* index);
};
