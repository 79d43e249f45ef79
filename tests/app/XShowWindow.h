// Talks to another process's top-level window on the X display the way a user
// or a window manager would: finds it, presses keys in it, asks it to close.
// Xlib stays in the .cpp, away from Qt's names.
#pragma once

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

private:
    _XDisplay* m_display = nullptr;
};
