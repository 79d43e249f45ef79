// Keeps a Wayland compositor from going idle (blanking, locking) while a
// window is on screen: an inhibitor of the zwp_idle_inhibit_manager_v1
// protocol on the window's surface, where the compositor offers it (weston,
// GNOME, KDE, wlroots). Nothing happens off Wayland or without the protocol;
// a failure of the Wayland connection is said once and leaves the rest alone.
#pragma once

#include <QObject>
#include <QPointer>

class QWindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct zwp_idle_inhibit_manager_v1;
struct zwp_idle_inhibitor_v1;

class WaylandIdleInhibitor : public QObject
{
    Q_OBJECT

public:
    // Works on `window` once it has a surface; follows it while it has one.
    explicit WaylandIdleInhibitor(QWindow* window);
    ~WaylandIdleInhibitor() override;

    void setInhibited(bool inhibited);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void global(void* self, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void globalRemoved(void* self, wl_registry* registry, uint32_t name);

    // Looks the manager up on an event queue of our own; false after saying
    // why it could not.
    bool findManager();
    // Makes the inhibitor when one is wanted, missing and the surface is there.
    void apply();
    void destroyInhibitor();
    // Sends what was asked; a full socket sends the rest with Qt's next flush.
    void flush(const char* operation);
    // The one line of a failure, with the system's reason: only the first.
    void sayOnce(const char* operation, const char* what, int error);

    QPointer<QWindow> m_window;
    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;
    zwp_idle_inhibit_manager_v1* m_manager = nullptr;
    zwp_idle_inhibitor_v1* m_inhibitor = nullptr;
    bool m_wanted = false;
    bool m_said = false;
};
