// Talks to another process's top-level window on the X display the way a user
// or a window manager would: finds it, presses keys in it, asks it to close,
// moves the pointer over it; and reads what the X server shows of it (where
// it is, the pointer's image, whether the screen saver is on).
// Xlib stays in the .cpp, away from Qt's names.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

struct _XDisplay;

class XShowWindow
{
public:
    XShowWindow();
    ~XShowWindow();
    XShowWindow(const XShowWindow&) = delete;
    XShowWindow& operator=(const XShowWindow&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The viewable top-level window of process `pid` with the title `title`;
    // 0 when there is none (yet, or any more).
    unsigned long find(qint64 pid, const char* title);

    // Press and release the key named by its X keysym name ("Escape",
    // "Return"), with Alt held when `alt` is set. Sent to the window itself,
    // so other windows on the display never see it.
    void key(unsigned long window, const char* keysym, bool alt);

    // The window's size in pixels; empty when it is gone.
    QSize size(unsigned long window);

    // True when the window asks for full screen (_NET_WM_STATE_FULLSCREEN in
    // its _NET_WM_STATE), which a window manager then grants.
    bool asksForFullScreen(unsigned long window);

    // The close request a window manager sends (WM_DELETE_WINDOW).
    void close(unsigned long window);

    // Minimizes the window as a user would, through the window manager (an
    // ICCCM WM_CHANGE_STATE request), and maps it again.
    void iconify(unsigned long window);
    void restore(unsigned long window);
    // True while the window is mapped and can be seen.
    bool isViewable(unsigned long window);

    // Waits until the window's program has handled every X event the server
    // sent it before this call (a screen's change, say): the ping a window
    // manager sends (_NET_WM_PING), answered when the program gets to it.
    // False when no answer came within `timeoutMs`.
    bool ping(unsigned long window, int timeoutMs);

    // Where the window is on the screen, in root coordinates; empty when it
    // is gone.
    QRect geometry(unsigned long window);

    // Asks for the window to be moved so that its top-left is at `position`
    // of the screen, as a user dragging it would (the window manager moves it).
    void move(unsigned long window, const QPoint& position);

    // Moves the pointer to a point of the screen, as a mouse would.
    void movePointer(const QPoint& position);
    // True when the pointer's image where it is now shows nothing (every
    // pixel transparent, as Qt::BlankCursor makes it).
    bool pointerIsBlank();

    // The X server's own screen saver: starts after `seconds` without input
    // (0: never), and counts from now.
    void setScreenSaverTimeout(int seconds);
    bool screenSaverIsOn();
    // Milliseconds since the X server last noted input, as its screen saver
    // counts them; -1 when it cannot be asked. Giving back the last
    // suspension of the saver notes the time as input too.
    qint64 idleMs();

    // True once a window manager has taken over the screen (owns WM_S0).
    bool hasWindowManager();

private:
    unsigned long findBelow(unsigned long parent, qint64 pid, const char* title);

    _XDisplay* m_display = nullptr;
};
