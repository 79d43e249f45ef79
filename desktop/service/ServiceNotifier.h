// Tells a service manager how the playing show is doing, through systemd's
// notify protocol: ready once its first frame is on screen, alive as frames
// are presented while its clock moves, what it is doing (STATUS=) as that
// changes, stopping on the way out. Without NOTIFY_SOCKET it does nothing.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class KvexWidget;
class ScreenKeeper;
class Transport;
class QTimer;

class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    // Follows the frames `stage` presents from now on, and what `transport`
    // plays on the screen `keeper` keeps (may be null) and the sound layer's
    // output. Say stopping() when the show ends (it is also said when this
    // goes).
    ServiceNotifier(KvexWidget* stage, Transport* transport, const ScreenKeeper* keeper = nullptr,
                    QObject* parent = nullptr);
    ~ServiceNotifier() override;
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // True when a service manager listens (NOTIFY_SOCKET is set).
    bool isListenedTo() const { return m_listenedTo; }
    // The watchdog's timeout for this process in microseconds: WATCHDOG_USEC
    // when WATCHDOG_PID is unset or names this process; 0 for no watchdog.
    quint64 watchdogUsec() const { return m_watchdogUsec; }

    // STOPPING=1, once; no keep-alive follows it.
    void stopping();

private:
    void framePresented();
    // While the stage draws nothing on purpose (its window unseen, the show
    // paused) the event loop turning is the sign of life.
    void idleTick();
    // Frames presented and the loop turning are no sign of life while the
    // show plays and its clock stands (the sound's device stopped calling
    // back, say): the picture is frozen for good. True while the show does
    // not play (paused, stopped, ended, no music: held on purpose), or plays
    // and its clock moved since the last keep-alive.
    bool clockIsAlive();
    void keepAlive();
    // STATUS= when the show's line changed (with READY=1 the first time).
    void updateStatus();
    // sd_notify() with `state`; a failure is said once.
    void notify(const char* state);

    QPointer<KvexWidget> m_stage;
    QPointer<Transport> m_transport;
    QPointer<const ScreenKeeper> m_keeper;
    QTimer* m_idleTimer = nullptr;
    // Looks at the show's line a few times a second: the position moves
    // once a second, and the sound's device goes on the output's thread,
    // which tells nobody.
    QTimer* m_statusTimer = nullptr;
    QByteArray m_status;
    // Since the last WATCHDOG=1; invalid before the first.
    QElapsedTimer m_sinceKeepAlive;
    // The show's clock at the last WATCHDOG=1.
    double m_clockAtKeepAlive = -1.0;
    // A keep-alive every eighth of the timeout: twice as often as the quarter
    // asked for, so a late frame or timer never comes near it.
    qint64 m_keepAliveEveryNs = 0;
    quint64 m_watchdogUsec = 0;
    bool m_listenedTo = false;
    bool m_ready = false;
    bool m_stopping = false;
    bool m_failureSaid = false;
};
