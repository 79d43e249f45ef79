#include "desktop/awake/DisplayAwake.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

DisplayAwake::DisplayAwake(QWidget* window)
{
    if (QGuiApplication::platformName() == QLatin1String("wayland") && window->windowHandle())
        m_wayland = new WaylandIdleInhibitor(window->windowHandle());
}

DisplayAwake::~DisplayAwake()
{
    // The session's screen saver gets its cookie back as m_session goes, by a
    // call that waits for the bus.
    m_x11.setSuspended(false);
    delete m_wayland.data();
}

void DisplayAwake::setAwake(bool awake)
{
    m_session.setInhibited(awake);
    m_x11.setSuspended(awake);
    if (m_wayland)
        m_wayland->setInhibited(awake);
}
