/*
 * Suspends the X server's screen saver on Qt's own display connection. The constructor keeps
 * m_display only if the extension is recent enough; otherwise setSuspended() does nothing.
 */
#include "desktop/awake/X11SaverSuspender.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

X11SaverSuspender::X11SaverSuspender()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Suspending came with version 1.1 of the extension.
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase) && XScreenSaverQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 1)))
        m_display = display;
}

X11SaverSuspender::~X11SaverSuspender()
{
    setSuspended(false);
}

void X11SaverSuspender::setSuspended(bool suspended)
{
    // The server counts suspends per client, so a repeated one would need a second release;
    // passing on changes only keeps them paired.
    if (!m_display || suspended == m_suspended)
        return;
    m_suspended = suspended;
    XScreenSaverSuspend(m_display, suspended ? True : False);
    XFlush(m_display);
}
