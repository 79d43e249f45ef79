#include "desktop/awake/SessionInhibitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// How long an Inhibit waits for its answer, so also how long leaving waits
// for one still on its way: long enough for a busy desktop's late answer,
// whose cookie then goes back; a later answer is lost, and the service drops
// the inhibition only when this program's bus connection closes.
constexpr int kAnswerWaitMs = 5000;
// How long the exit waits for the service to take the cookie back.
constexpr int kExitWaitMs = 1000;

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

// No service, no bus or no answer in time: a desktop without the service, said
// by nobody. Any other error is the service's own answer: a refusal.
bool isRefusal(const QDBusError& error)
{
    if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return false;
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return false;
    default:
        return true;
    }
}

} // namespace

SessionInhibitor::SessionInhibitor(QObject* parent)
    : QObject(parent)
{
}

SessionInhibitor::~SessionInhibitor()
{
    // From here every cookie goes back by a call that waits for the bus: a
    // call still under way when the process ends may never leave it.
    m_wanted = false;
    m_leaving = true;
    if (QDBusPendingCallWatcher* pending = m_pending) {
        // Returns with the answer or with the call's own time-out; the
        // answer goes to inhibitReturned() here, which gives a cookie that
        // came back at once.
        pending->waitForFinished();
        if (m_pending == pending)
            inhibitReturned(pending);
    }
    if (m_held)
        uninhibit(true);
}

void SessionInhibitor::setInhibited(bool inhibited)
{
    m_wanted = inhibited;
    if (m_pending)
        return;
    if (inhibited && !m_held)
        inhibit();
    else if (!inhibited && m_held)
        uninhibit(false);
}

void SessionInhibitor::inhibit()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = call(QStringLiteral("Inhibit"));
    message << QStringLiteral("KALMORIX") << QStringLiteral("Playing a show");
    m_pending = new QDBusPendingCallWatcher(bus.asyncCall(message, kAnswerWaitMs), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this, &SessionInhibitor::inhibitReturned);
}

void SessionInhibitor::inhibitReturned(QDBusPendingCallWatcher* watcher)
{
    if (watcher != m_pending)
        return;
    m_pending = nullptr;
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    // No such service, it refused or it did not answer in time: the display
    // is left to itself.
    if (reply.isError()) {
        if (isRefusal(reply.error()) && !m_saidRefusal) {
            m_saidRefusal = true;
            qWarning("SessionInhibitor::inhibit(): %s refused to keep the display awake: %s: %s", qPrintable(kService),
                     qPrintable(reply.error().name()), qPrintable(reply.error().message()));
        }
        return;
    }
    m_saidRefusal = false;
    m_cookie = reply.value();
    m_held = true;
    if (!m_wanted)
        uninhibit(m_leaving);
}

void SessionInhibitor::uninhibit(bool wait)
{
    m_held = false;
    QDBusMessage message = call(QStringLiteral("UnInhibit"));
    message << m_cookie;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (wait)
        bus.call(message, QDBus::Block, kExitWaitMs);
    else
        bus.asyncCall(message);
}
