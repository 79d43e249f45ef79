/*
 * Finds the compositor's idle-inhibit manager once, at construction, over a private event queue,
 * then makes and destroys an inhibitor as the wish and the window's surface come and go.
 * setInhibited() records the wish in m_wanted, and eventFilter() acts on it again through apply()
 * when the window is exposed, after dropping the inhibitor ahead of a dying surface. If no manager
 * was found, m_manager stays null and later calls to setInhibited() have no effect.
 */
#include "desktop/awake/WaylandIdleInhibitor.h"

#include "idle-inhibit-unstable-v1-client-protocol.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cerrno>
#include <cstring>

WaylandIdleInhibitor::WaylandIdleInhibitor(QWindow* window)
    : QObject(window)
    , m_window(window)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    m_display = native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
    // The filter goes in only once a manager is bound; without it no window event could lead to an
    // inhibitor.
    if (m_display && findManager())
        window->installEventFilter(this);
}

WaylandIdleInhibitor::~WaylandIdleInhibitor()
{
    // Children go before what they came from: the inhibitor, the manager, then the queue both are
    // assigned to, which must outlive its proxies.
    destroyInhibitor();
    if (m_manager) {
        zwp_idle_inhibit_manager_v1_destroy(m_manager);
        flush("~WaylandIdleInhibitor");
    }
    if (m_queue)
        wl_event_queue_destroy(m_queue);
}

bool WaylandIdleInhibitor::findManager()
{
    // A queue of our own, so that Qt's own dispatching never sees these
    // objects and ours never sees Qt's.
    m_queue = wl_display_create_queue(m_display);
    // The queue is set on a wrapper because setting it on m_display would redirect Qt's own
    // objects. The registry inherits the wrapper's queue as it is created, and the manager
    // inherits the registry's, so no event can land on the default queue in between.
    auto* wrapper = m_queue ? static_cast<wl_display*>(wl_proxy_create_wrapper(m_display)) : nullptr;
    if (!wrapper) {
        sayOnce("WaylandIdleInhibitor", "cannot make an event queue", errno);
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    if (!registry) {
        sayOnce("WaylandIdleInhibitor", "cannot ask for the compositor's globals", errno);
        return false;
    }
    static const wl_registry_listener listener = {&WaylandIdleInhibitor::global, &WaylandIdleInhibitor::globalRemoved};
    wl_registry_add_listener(registry, &listener, this);
    // Blocks until the compositor has answered, running global() for each interface it offers, so
    // m_manager is settled on return. The registry is then destroyed: a manager that appears later
    // is not noticed.
    const int answered = wl_display_roundtrip_queue(m_display, m_queue);
    wl_registry_destroy(registry);
    if (answered < 0) {
        // The connection is broken (Qt says so too): nothing more is asked.
        const int error = wl_display_get_error(m_display);
        sayOnce("WaylandIdleInhibitor", "the compositor did not say what it offers", error ? error : errno);
        if (m_manager)
            zwp_idle_inhibit_manager_v1_destroy(m_manager);
        m_manager = nullptr;
        return false;
    }
    return m_manager != nullptr;
}

void WaylandIdleInhibitor::global(void* self, wl_registry* registry, uint32_t name, const char* interface,
                                  uint32_t version)
{
    (void)version;
    auto* inhibitor = static_cast<WaylandIdleInhibitor*>(self);
    // The first manager offered is kept. Version 1 is bound whatever higher version the compositor
    // announces.
    if (!inhibitor->m_manager && std::strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0) {
        inhibitor->m_manager = static_cast<zwp_idle_inhibit_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
        if (!inhibitor->m_manager)
            inhibitor->sayOnce("WaylandIdleInhibitor", "cannot bind the idle inhibit manager", errno);
    }
}

// Has nothing to do, but the listener needs an entry here: libwayland aborts when an event meets a
// null handler.
void WaylandIdleInhibitor::globalRemoved(void*, wl_registry*, uint32_t)
{
}

void WaylandIdleInhibitor::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    if (inhibited)
        apply();
    else
        destroyInhibitor();
}

void WaylandIdleInhibitor::apply()
{
    // Safe to call on every expose: an inhibitor already there ends it, so there is at most one.
    // Before the platform window exists there is no surface to ask for, and the wish waits in
    // m_wanted.
    if (!m_wanted || m_inhibitor || !m_manager || !m_window || !m_window->handle())
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", m_window));
    if (!surface)
        return;
    m_inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m_manager, surface);
    if (!m_inhibitor) {
        sayOnce("apply", "cannot make an inhibitor", errno);
        return;
    }
    flush("apply");
}

// Leaves m_wanted alone, so an inhibitor lost with its surface is made again by apply() on the
// next expose.
void WaylandIdleInhibitor::destroyInhibitor()
{
    if (!m_inhibitor)
        return;
    zwp_idle_inhibitor_v1_destroy(m_inhibitor);
    m_inhibitor = nullptr;
    flush("destroyInhibitor");
}

void WaylandIdleInhibitor::flush(const char* operation)
{
    if (wl_display_flush(m_display) >= 0 || errno == EAGAIN)
        return;
    sayOnce(operation, "cannot send to the compositor", errno);
}

void WaylandIdleInhibitor::sayOnce(const char* operation, const char* what, int error)
{
    if (m_said)
        return;
    m_said = true;
    qWarning("WaylandIdleInhibitor::%s(): %s: %s.", operation, what, std::strerror(error));
}

bool WaylandIdleInhibitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // The inhibitor belongs to the surface: it goes before the surface
        // does and comes back on the next one.
        if (event->type() == QEvent::PlatformSurface
            && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            destroyInhibitor();
        else if (event->type() == QEvent::Expose)
            apply();
    }
    // The base class answers false, so the window still receives each event.
    return QObject::eventFilter(watched, event);
}
