// Keeps the desktop's screen saver off through the session bus: the
// org.freedesktop.ScreenSaver service that GNOME, KDE, Xfce and xscreensaver's
// bridge answer. Inhibit gives a cookie, UnInhibit hands it back. Without a
// bus or the service, or when it does not answer within 5 s, nothing happens
// and nothing is printed. A service that refuses (an error answer) is said
// once, and the show goes on with the display left to itself.
#pragma once

#include <QObject>

class QDBusPendingCallWatcher;

class SessionInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SessionInhibitor(QObject* parent = nullptr);
    // Hands back a cookie still held, waiting up to a second for the bus; an
    // Inhibit still on its way is waited for first, up to its own time-out
    // of 5 s from when it was sent.
    ~SessionInhibitor() override;

    // Asks for the inhibition or gives it back. The calls are asynchronous;
    // a change of mind while one is on its way is acted on when it returns.
    void setInhibited(bool inhibited);

private:
    void inhibit();
    void uninhibit(bool wait);
    void inhibitReturned(QDBusPendingCallWatcher* call);

    bool m_wanted = false;
    // Being destroyed: calls wait for the bus.
    bool m_leaving = false;
    QDBusPendingCallWatcher* m_pending = nullptr;
    // The service holds our inhibition, by m_cookie.
    bool m_held = false;
    uint m_cookie = 0;
    // A refusal was said; again only after an inhibition was held.
    bool m_saidRefusal = false;
};
