// The show's start-up as the program runs it: the surface format before the
// application object, the sound device and the spectrum, the quit request,
// the show built and shown full screen (or in a window), the event loop.
// main() and the benchmarks both start the show through it, so the
// benchmarks measure what users get.
#pragma once

#include "stage/Letterbox.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class Gorvak;
class Transport;

class ShowStartup
{
public:
    // The playing show's settings; the defaults here are the program's (its
    // help shows them).
    struct Settings
    {
        // --data as given; empty to look for the data as the program does.
        QString dataDir;
        double start = 0.0;
        // The window's size; also the size Alt+Return returns to from full screen.
        QSize windowSize{800, 600};
        // The tile of a wall of screens the window shows (--wall, --tile,
        // --bezel): the window's framebuffer is one tile.
        WallTile wall;
        bool windowed = false;
        // Start over at the end of the music instead of ending.
        bool loop = false;
        // The screen to show it on, by name or index (QGuiApplication's
        // order, the primary first, at start); empty for the primary screen.
        // Kept by its name: the show goes back to it when it comes back.
        QString screen;
        // The sound output to play on (a PulseAudio sink, or one of SDL's
        // devices); empty for the default one.
        QString audioDevice;
        // --sync: the show's time 0 is the system clock's syncEpoch (Unix
        // seconds), and the show follows that clock.
        bool sync = false;
        double syncEpoch = 0.0;
    };

    // Builds the show from the data folder found and the start time, playing
    // through the start-up's transport; a benchmark passes its own subclass.
    using MakeShow = std::function<std::unique_ptr<Gorvak>(const QString& dataDir, double start, Transport* transport)>;
    // The steps of a run, in order: the application object made, the sound
    // started, the show built, the show shown and, with the show still there,
    // the event loop finished.
    enum class Step { Application, Sound, Constructed, Shown, Finished };
    // Called after each step (the show is null before Constructed). For
    // benchmarks' timing marks and probes.
    using StepHook = std::function<void(Step step, Gorvak* show)>;

    ShowStartup() = delete;

    // Runs the show to its end and returns the exit status: 0 on every road,
    // including no sound device (after its one line on stderr); 2 before
    // anything shows when the screen or the sound output asked for is not
    // there (after one line naming those there are); 1 when Qt's platform
    // cannot draw the show (after one line naming it).
    static int run(int& argc, char** argv, const Settings& settings, const MakeShow& makeShow = {},
                   const StepHook& stepHook = {});
};
