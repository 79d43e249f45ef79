// Keeps the display awake while the show plays, and only then: the desktop's
// screen saver on the session bus, the X server's own saver on X11, the
// compositor's idle timer on Wayland, each where it is there. Everything is
// given back when it is no longer wanted and when this goes (before the
// window and the application object do).
#pragma once

#include "desktop/awake/SessionInhibitor.h"
#include "desktop/awake/WaylandIdleInhibitor.h"
#include "desktop/awake/X11SaverSuspender.h"

#include <QObject>
#include <QPointer>

class QWidget;

class DisplayAwake : public QObject
{
    Q_OBJECT

public:
    // `window`: the show's top-level widget, shown already.
    explicit DisplayAwake(QWidget* window);
    ~DisplayAwake() override;

    void setAwake(bool awake);

private:
    SessionInhibitor m_session;
    X11SaverSuspender m_x11;
    // A child of the window's QWindow, which it follows, and goes with it if
    // that window goes first; null off Wayland.
    QPointer<WaylandIdleInhibitor> m_wayland;
};
