#include "desktop/service/ServiceNotifier.h"

#include "desktop/service/ShowStatus.h"
#include "show/Transport.h"
#include "stage/KvexWidget.h"
#include "stage/ScreenKeeper.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>

#include <cstring>
#include <systemd/sd-daemon.h>

namespace {

constexpr int kStatusEveryMs = 250;

} // namespace

ServiceNotifier::ServiceNotifier(KvexWidget* stage, Transport* transport, const ScreenKeeper* keeper,
                                 QObject* parent)
    : QObject(parent)
    , m_stage(stage)
    , m_transport(transport)
    , m_keeper(keeper)
{
    m_listenedTo = qEnvironmentVariableIsSet("NOTIFY_SOCKET");
    if (!m_listenedTo || !stage || !transport)
        return;
    uint64_t usec = 0;
    // Keeps the variables: sd_notify() reads NOTIFY_SOCKET at every call.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        m_watchdogUsec = usec;
        m_keepAliveEveryNs = qint64(qMin<quint64>(usec / 8, quint64(24) * 3600 * 1000000)) * 1000;
    }
    // Only what the frame loop and the event loop do themselves: a stuck
    // main thread says nothing, and the watchdog ends it.
    connect(stage, &QOpenGLWidget::frameSwapped, this, &ServiceNotifier::framePresented);
    if (m_watchdogUsec > 0) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setTimerType(Qt::PreciseTimer);
        connect(m_idleTimer, &QTimer::timeout, this, &ServiceNotifier::idleTick);
        m_idleTimer->start(int(qMax<qint64>(1, m_keepAliveEveryNs / 1000000)));
    }
    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &ServiceNotifier::updateStatus);
    // A pause, a resume, the end and a move are said at once.
    connect(transport, &Transport::stateChanged, this, &ServiceNotifier::updateStatus);
    connect(transport, &Transport::jumped, this, &ServiceNotifier::updateStatus);
    // Every way out of the event loop (Escape, a closed window, the end of
    // the music, a signal) passes here, before the teardown.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ServiceNotifier::stopping);
}

ServiceNotifier::~ServiceNotifier()
{
    stopping();
}

void ServiceNotifier::stopping()
{
    if (!m_listenedTo || m_stopping)
        return;
    m_stopping = true;
    if (m_idleTimer)
        m_idleTimer->stop();
    if (m_statusTimer)
        m_statusTimer->stop();
    notify("STOPPING=1");
}

void ServiceNotifier::framePresented()
{
    if (m_stopping || !m_stage || !m_transport)
        return;
    if (!m_ready) {
        m_ready = true;
        // As sd_notify's own example: the first status goes with READY=1.
        m_status = ShowStatus::of(*m_transport, m_stage, m_keeper).text().toUtf8();
        notify(("READY=1\nSTATUS=" + m_status).constData());
        m_statusTimer->start(kStatusEveryMs);
    }
    if (m_watchdogUsec > 0 && (!m_sinceKeepAlive.isValid() || m_sinceKeepAlive.nsecsElapsed() >= m_keepAliveEveryNs)
        && clockIsAlive())
        keepAlive();
}

void ServiceNotifier::idleTick()
{
    if (m_stopping || !m_stage || !m_transport)
        return;
    if ((!m_stage->isSeen() || m_stage->isFrozen()) && clockIsAlive())
        keepAlive();
}

bool ServiceNotifier::clockIsAlive()
{
    return !m_transport->isPlaying() || m_transport->position() != m_clockAtKeepAlive;
}

void ServiceNotifier::updateStatus()
{
    if (!m_ready || m_stopping || !m_stage || !m_transport)
        return;
    const QByteArray status = ShowStatus::of(*m_transport, m_stage, m_keeper).text().toUtf8();
    if (status == m_status)
        return;
    m_status = status;
    notify(("STATUS=" + status).constData());
}

void ServiceNotifier::keepAlive()
{
    m_sinceKeepAlive.start();
    m_clockAtKeepAlive = m_transport->position();
    notify("WATCHDOG=1");
}

void ServiceNotifier::notify(const char* state)
{
    const int result = sd_notify(0, state);
    if (result >= 0 || m_failureSaid)
        return;
    m_failureSaid = true;
    qWarning("ServiceNotifier::notify(): cannot tell the service manager at %s: %s.",
             qPrintable(qEnvironmentVariable("NOTIFY_SOCKET")), std::strerror(-result));
}
