// Keeps the X server's own screen saver (and with it DPMS) from starting:
// XScreenSaverSuspend of the MIT-SCREEN-SAVER extension, as SDL and mpv do.
// The server lifts it by itself when the program's connection closes.
// Nothing happens off X11 or without the extension.
#pragma once

struct _XDisplay;

class X11SaverSuspender
{
public:
    // The display of the running Qt application, when it is on X11.
    X11SaverSuspender();
    ~X11SaverSuspender();
    X11SaverSuspender(const X11SaverSuspender&) = delete;
    X11SaverSuspender& operator=(const X11SaverSuspender&) = delete;

    void setSuspended(bool suspended);

private:
    // Null when there is no X display or the server cannot suspend its saver.
    _XDisplay* m_display = nullptr;
    bool m_suspended = false;
};
