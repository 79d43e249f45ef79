// Keeps the desktop's screen saver off through the session bus: the
// org.freedesktop.ScreenSaver service that GNOME, KDE, Xfce and xscreensaver's
// bridge answer. Inhibit gives a cookie, UnInhibit hands it back. Without a
// bus or the service nothing happens and nothing is printed.
#pragma once

#include <QObject>

class QDBusPendingCallWatcher;

class SessionInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SessionInhibitor(QObject* parent = nullptr);
    // Hands back a cookie still held (or one still on its way), waiting up to
    // a second for the bus each time.
    ~SessionInhibitor() override;

    // Asks for the inhibition or gives it back. The calls are asynchronous;
    // a change of mind while one is on its way is acted on when it returns.
    void setInhibited(bool inhibited);
    // True while the service holds our inhibition.
    bool isHeld() const { return m_held; }

private:
    void inhibit();
    void uninhibit(bool wait);
    void inhibitReturned(QDBusPendingCallWatcher* call);

    bool m_wanted = false;
    // Being destroyed: calls wait for the bus.
    bool m_leaving = false;
    QDBusPendingCallWatcher* m_pending = nullptr;
    bool m_held = false;
    uint m_cookie = 0;
};
