#include "app/MprisService.h"

#include "app/MprisPlayer.h"
#include "app/MprisRoot.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace {

const QString kName = QStringLiteral("org.mpris.MediaPlayer2.kalmorix");

// The bus daemon's own interface, and RequestName's flag and answer.
const QString kDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;

QDBusMessage daemonCall(const QString& method, const QString& name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kDaemon, kDaemonPath, kDaemon, method);
    message << name;
    return message;
}

} // namespace

const QString MprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

MprisService::MprisService(Gorvak* show)
{
    if (!m_bus.isConnected())
        return;
    // Children of the object exported: Qt answers for them at its path.
    new MprisRoot(this, show);
    new MprisPlayer(this, show);
    // The object first, so that whoever sees the name finds it there.
    m_exported = m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors);
    if (!m_exported) {
        qWarning("MprisService::MprisService(): %s is taken on the session bus; no remote control.",
                 qPrintable(kObjectPath));
        return;
    }
    requestName(kName);
}

MprisService::~MprisService()
{
    if (!m_exported)
        return;
    m_bus.unregisterObject(kObjectPath);
    // The bus answers in order, so this also gives back a name still being
    // asked for; a name that was never ours is answered "not the owner".
    if (!m_askedName.isEmpty())
        m_bus.send(daemonCall(QStringLiteral("ReleaseName"), m_askedName));
}

void MprisService::requestName(const QString& name)
{
    m_askedName = name;
    QDBusMessage message = daemonCall(QStringLiteral("RequestName"), name);
    message << kDoNotQueue;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &MprisService::nameReturned);
}

void MprisService::nameReturned(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        qWarning("MprisService::requestName(): the session bus gave no %s: %s", qPrintable(m_askedName),
                 qPrintable(reply.error().message()));
        return;
    }
    if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner) {
        m_busName = m_askedName;
        return;
    }
    // Another show has the name: MPRIS's name for a second instance, which
    // no one else can hold.
    if (m_askedName == kName) {
        requestName(kName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()));
        return;
    }
    qWarning("MprisService::requestName(): %s is taken on the session bus; no remote control.",
             qPrintable(m_askedName));
}

void MprisService::announceChanges(const QString& interface, const QVariantMap& now, QVariantMap& said)
{
    QVariantMap changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (said.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
            said.insert(it.key(), it.value());
        }
    }
    if (changed.isEmpty() || !m_exported)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}
