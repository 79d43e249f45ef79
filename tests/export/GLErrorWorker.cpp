// A drawing worker as kalmorix-render runs it (--export-worker FD INDEX),
// except that every frame from kFirstBadFrame s on ends with a call OpenGL
// refuses, as a broken driver or a lost context spoils a frame. ExportGLTest
// makes it the workers' program of an export.
#include "export/ExportProcess.h"

#include <GL/glew.h>

namespace {

// Before frame 2 of a span from 20 s at 30 frames/s (20.067 s).
constexpr double kFirstBadFrame = 20.05;

} // namespace

int main(int argc, char** argv)
{
    int descriptor = -1;
    int index = -1;
    if (!ExportProcess::isWorker(argc, argv, &descriptor, &index))
        return 2;
    return ExportProcess::runWorker(argc, argv, descriptor, index, [](double seconds) {
        if (seconds > kFirstBadFrame)
            glEnable(GLenum(0xffff));
    });
}
