/*
 * Drives and inspects windows of other processes over an Xlib connection of its own. The
 * constructor opens the connection, and the public calls check for it first, so without a display
 * they do nothing or return an empty, false, 0 or -1 result. Callers get a window id from find and
 * pass it to the other calls; an id can go stale at any time, which then shows as a failed query
 * rather than the end of the process. Calls that send something flush or sync before returning,
 * because Xlib would otherwise hold the request in its output buffer.
 */
#include "XShowWindow.h"

// Qt's headers first: Xlib's macros (Bool, Status) would break them.
#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>

#include <cstring>

namespace {

// The windows looked at belong to other processes and may go at any moment;
// Xlib's default handler would end this process for the resulting BadWindow.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Xlib ignores this value. A call that waits for a reply still reports the failure through its
    // own result, which is what the callers here test.
    return 0;
}

// A WM_PROTOCOLS message for `window`, naming `protocol` (WM_DELETE_WINDOW,
// _NET_WM_PING) and carrying `stamp`.
XEvent protocolMessage(Display* display, Window window, Atom protocol, long stamp)
{
    XEvent event;
    // Zeroing leaves data.l[2] to l[4] at 0 for the caller to fill; ping puts the window into
    // l[2].
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(protocol);
    event.xclient.data.l[1] = stamp;
    return event;
}

} // namespace

XShowWindow::XShowWindow()
{
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(nullptr);
}

XShowWindow::~XShowWindow()
{
    if (m_display)
        XCloseDisplay(m_display);
}

unsigned long XShowWindow::find(qint64 pid, const char* title)
{
    return m_display ? findBelow(DefaultRootWindow(m_display), pid, title) : 0;
}

// Depth-first search that returns the first match, or 0. A window that vanishes during the walk
// fails its own query and is passed over.
unsigned long XShowWindow::findBelow(unsigned long parentWindow, qint64 pid, const char* title)
{
    // Under a window manager the window is a child of its frame, not of the root.
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, parentWindow, &root, &parent, &children, &count))
        return 0;
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads a single 32-bit item. A window without the property still gives Success, but with
        // no items, so it counts as not ours and its children are searched.
        if (XGetWindowProperty(m_display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) != Success)
            continue;
        // Xlib hands out format 32 items as longs, 8 bytes each on 64-bit Linux, hence the cast to
        // unsigned long and not to a 32-bit type.
        const bool ours = data && format == 32 && items == 1 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data)
            XFree(data);
        // Only windows that don't carry the pid are descended into, such as a window manager's
        // frame. Children of a window that does carry it are not searched, even when its title
        // differs.
        if (!ours) {
            found = findBelow(children[i], pid, title);
            continue;
        }
        char* name = nullptr;
        XWindowAttributes attributes;
        // The order matters: name is compared only once fetched, and attributes is uninitialised
        // until its query succeeds. A window with the right title that isn't viewable yet is
        // skipped.
        if (XFetchName(m_display, children[i], &name) && name && std::strcmp(name, title) == 0
            && XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (name)
            XFree(name);
    }
    if (children)
        XFree(children);
    return found;
}

void XShowWindow::key(unsigned long window, const char* keysym, bool alt)
{
    if (!m_display)
        return;
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xkey.display = m_display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(m_display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(m_display, XStringToKeysym(keysym));
    event.xkey.state = alt ? Mod1Mask : 0;
    event.type = KeyPress;
    XSendEvent(m_display, window, True, KeyPressMask, &event);
    // The type is shared by all members of the XEvent union, so the same event, with its keycode
    // and modifiers, becomes the release.
    event.type = KeyRelease;
    XSendEvent(m_display, window, True, KeyReleaseMask, &event);
    XFlush(m_display);
}

void XShowWindow::close(unsigned long window)
{
    if (!m_display)
        return;
    XEvent event =
        protocolMessage(m_display, window, XInternAtom(m_display, "WM_DELETE_WINDOW", False), CurrentTime);
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events that client selected.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

void XShowWindow::iconify(unsigned long window)
{
    if (!m_display)
        return;
    XIconifyWindow(m_display, window, DefaultScreen(m_display));
    XFlush(m_display);
}

void XShowWindow::restore(unsigned long window)
{
    if (!m_display)
        return;
    XMapRaised(m_display, window);
    XFlush(m_display);
}

bool XShowWindow::isViewable(unsigned long window)
{
    XWindowAttributes attributes;
    // IsViewable also requires every ancestor to be mapped, so a mapped window inside an unmapped
    // frame gives false.
    return m_display && XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
}

QSize XShowWindow::size(unsigned long window)
{
    XWindowAttributes attributes;
    if (!m_display || !XGetWindowAttributes(m_display, window, &attributes))
        return QSize();
    return QSize(attributes.width, attributes.height);
}

bool XShowWindow::asksForFullScreen(unsigned long window)
{
    if (!m_display)
        return false;
    const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads up to 32 atoms. A window without the property gives Success with no items, and so
    // false.
    if (XGetWindowProperty(m_display, window, state, 0, 32, False, XA_ATOM, &type, &format, &items, &after, &data)
        != Success)
        return false;
    bool found = false;
    if (data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < items; ++i)
            found = found || atoms[i] == fullScreen;
    }
    if (data)
        XFree(data);
    return found;
}

QRect XShowWindow::geometry(unsigned long window)
{
    XWindowAttributes attributes;
    if (!m_display || !XGetWindowAttributes(m_display, window, &attributes))
        return QRect();
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which may be a frame. Translating
    // the window's corner (0, 0) gives root coordinates: at (4, 24) inside a borderless frame at
    // (100, 50), the result is (104, 74).
    if (!XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, attributes.width, attributes.height);
}

bool XShowWindow::ping(unsigned long window, int timeoutMs)
{
    if (!m_display)
        return false;
    const Window root = DefaultRootWindow(m_display);
    XWindowAttributes rootAttributes;
    if (!XGetWindowAttributes(m_display, root, &rootAttributes))
        return false;
    // The answer goes to the root window, to whoever follows its structure
    // (Qt sends it so) or redirects its substructure.
    XSelectInput(m_display, root, rootAttributes.your_event_mask | StructureNotifyMask);
    const Atom ping = XInternAtom(m_display, "_NET_WM_PING", False);
    static long s_stamp = 0;
    // A fresh number for each ping keeps a late answer from counting for the next one: if ping 1
    // times out and its answer arrives during ping 2, the stamps 1 and 2 differ and it is dropped.
    const long stamp = ++s_stamp;
    XEvent message = protocolMessage(m_display, window, ping, stamp);
    message.xclient.data.l[2] = long(window);
    XSendEvent(m_display, window, False, NoEventMask, &message);
    XFlush(m_display);
    bool answered = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!answered && !deadline.hasExpired()) {
        XEvent event;
        // Takes queued messages without blocking and discards those that don't match. The sleep
        // below keeps the wait from spinning.
        while (!answered && XCheckTypedWindowEvent(m_display, root, ClientMessage, &event))
            answered = Atom(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp;
        if (!answered)
            QThread::msleep(10);
    }
    XSelectInput(m_display, root, rootAttributes.your_event_mask);
    // The round trip brings in the events the server sent before the old mask took effect, so the
    // loop below can empty them from the queue. Client messages belong to no event mask and need
    // the second check.
    XSync(m_display, False);
    XEvent rest;
    while (XCheckWindowEvent(m_display, root, StructureNotifyMask, &rest)
           || XCheckTypedWindowEvent(m_display, root, ClientMessage, &rest)) {
    }
    return answered;
}

void XShowWindow::move(unsigned long window, const QPoint& position)
{
    if (!m_display)
        return;
    XMoveWindow(m_display, window, position.x(), position.y());
    XFlush(m_display);
}

void XShowWindow::movePointer(const QPoint& position)
{
    if (!m_display)
        return;
    // With no source window the move is unconditional, and with the root as destination the
    // position is absolute.
    XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, position.x(), position.y());
    XFlush(m_display);
}

bool XShowWindow::pointerIsBlank()
{
    if (!m_display)
        return false;
    XFixesCursorImage* image = XFixesGetCursorImage(m_display);
    if (!image)
        return false;
    bool blank = true;
    // Each pixel is ARGB with alpha in bits 24 to 31: 0x80112233 >> 24 is 0x80, so that pixel
    // shows and the loop stops.
    for (int i = 0; i < image->width * image->height && blank; ++i)
        blank = (image->pixels[i] >> 24) == 0;
    XFree(image);
    return blank;
}

void XShowWindow::setScreenSaverTimeout(int seconds)
{
    if (!m_display)
        return;
    XSetScreenSaver(m_display, seconds, 0, DontPreferBlanking, AllowExposures);
    // Restarts the idle count, so that the new timeout runs from this call.
    XResetScreenSaver(m_display);
    XSync(m_display, False);
}

bool XShowWindow::screenSaverIsOn()
{
    if (!m_display)
        return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    bool on = false;
    if (info && XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
        on = info->state == ScreenSaverOn;
    if (info)
        XFree(info);
    return on;
}

qint64 XShowWindow::idleMs()
{
    if (!m_display)
        return -1;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    qint64 idle = -1;
    if (info && XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
        idle = qint64(info->idle);
    if (info)
        XFree(info);
    return idle;
}

bool XShowWindow::hasWindowManager()
{
    // None means that no client owns the selection.
    return m_display && XGetSelectionOwner(m_display, XInternAtom(m_display, "WM_S0", False)) != None;
}
