// Decides, before Qt is started, whether the window can be shown at all: Qt
// aborts with a core dump when its platform finds no display, or a display
// that does not answer, and crashes on a platform that has no OpenGL windows,
// so the program checks first and says so in one line instead.
#pragma once

#include <QByteArray>
#include <QStringList>

class DisplayCheck
{
public:
    DisplayCheck() = delete;

    // True when the platform Qt will use has somewhere to show a window:
    // xcb needs an X display (DISPLAY, or Qt's -display option, given here
    // as `display`); wayland needs WAYLAND_DISPLAY or the default socket
    // wayland-0 in XDG_RUNTIME_DIR; a platform that needs neither (offscreen,
    // eglfs, vnc...) is taken at its word. Unforced, Qt tries X11 and, in a
    // Wayland session, Wayland. `qpaPlatform` is QT_QPA_PLATFORM: a list
    // separated by ';', each entry optionally followed by ":options".
    static bool canShow(const QByteArray& qpaPlatform, const QByteArray& display, const QByteArray& waylandDisplay,
                        const QByteArray& runtimeDir);

    // The same for this process: QT_QPA_PLATFORM, or Qt's -platform option
    // among `arguments`, which wins over it as it does in Qt.
    static bool canShow(const QStringList& arguments);

    // The value of the last -platform (or --platform) option; empty if none.
    static QByteArray platformArgument(const QStringList& arguments);

    // The value of the last -display (or --display) option, the X display
    // Qt's xcb platform opens instead of DISPLAY; empty if none. Qt's Wayland
    // platform has no such option: it reads only the environment.
    static QByteArray displayArgument(const QStringList& arguments);

    // The X display Qt's xcb platform opens for this process: -display, else
    // DISPLAY.
    static QByteArray xDisplay(const QStringList& arguments);

    // Unforced, Qt picks X11 unless the session says Wayland, and aborts when
    // only a Wayland display is there: then "wayland" is the platform to
    // force. Empty when Qt's own choice is fine.
    static QByteArray platformToForce(const QByteArray& qpaPlatform, const QByteArray& display,
                                      const QByteArray& waylandDisplay);

    // Forces that platform in this process's environment, before Qt starts.
    static void preferReachablePlatform(const QStringList& arguments);

    // What keeps this process from showing the window, before Qt starts: the
    // one line to print, or empty when Qt can be started. No display at all
    // gives message(); a display that the platform Qt will use names but
    // that does not take a connection (no X server there, no compositor on
    // the Wayland socket) gives a line naming it. Each platform of a
    // fallback list is tried in turn, as Qt does.
    static QByteArray problem(const QStringList& arguments);

    // After the application object exists: the one line to print when Qt's
    // platform cannot give the show's window an OpenGL context (offscreen,
    // minimal, vnc...), where the first frame would crash; empty when it can.
    static QByteArray drawingProblem();

    // The line printed when there is nowhere to show the window.
    static const char* message();
};
