// What the playing show costs while its window cannot be seen: the real show
// (music included) in a window under a window manager, alternately seen and
// minimized, the process's CPU time (every thread: the picture, the sound,
// Mesa's rasteriser) over each phase as a share of one core. Side by side in
// one run, so the ratio holds on a noisy machine; medians of the phases.
// Runs from the current directory, which must hold data/.
//
//   hidden_harness [--phases N] [--seconds S]
#include "BenchOptions.h"
#include "Median.h"
#include "programs/ShowStartup.h"
#include "show/Gorvak.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct Phases
{
    int count = 3;
    double seconds = 3.0;
    std::vector<double> seen;
    std::vector<double> hidden;
    int framesWhileHidden = 0;
};

// One phase after another on the event loop: settle, then measure, with the
// window seen or minimized; then quits.
void runPhase(Gorvak* show, Phases* phases, int index)
{
    if (index == 2 * phases->count) {
        QCoreApplication::quit();
        return;
    }
    const bool hide = index % 2 == 1;
    if (hide)
        show->showMinimized();
    else
        show->showNormal();
    // A second for the window manager and the first frames after a change.
    QTimer::singleShot(1000, show, [=] {
        const double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const int frames = show->framesDrawn();
        QTimer::singleShot(int(phases->seconds * 1000), show, [=] {
            const double share = (cpuSeconds() - cpu) / (double(wall.nsecsElapsed()) * 1e-9);
            (hide ? phases->hidden : phases->seen).push_back(share);
            if (hide)
                phases->framesWhileHidden += show->framesDrawn() - frames;
            runPhase(show, phases, index + 1);
        });
    });
}

} // namespace

int main(int argc, char** argv)
{
    Phases phases;
    const BenchOptions options(argc, argv, {"phases", "seconds"});
    phases.count = options.whole("phases", phases.count);
    phases.seconds = qMax(0.5, options.number("seconds", phases.seconds));

    ShowStartup::Settings settings;
    settings.windowed = true;
    settings.loop = true;
    ShowStartup::run(argc, argv, settings, {}, [&phases](ShowStartup::Step step, Gorvak* show) {
        if (step == ShowStartup::Step::Shown)
            runPhase(show, &phases, 0);
    });
    const double seen = median(phases.seen);
    const double hidden = median(phases.hidden);
    std::printf("cpu_share_seen %.3f\n", seen);
    std::printf("cpu_share_minimized %.3f\n", hidden);
    std::printf("minimized_over_seen %.3f\n", seen > 0 ? hidden / seen : 0.0);
    std::printf("frames_drawn_while_minimized %d\n", phases.framesWhileHidden);
    return 0;
}
