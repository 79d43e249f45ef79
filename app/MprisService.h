// Remote control over the session bus as desktop players offer it (MPRIS):
// exports the show at /org/mpris/MediaPlayer2 with its two interfaces
// (MprisRoot, MprisPlayer) and takes the name org.mpris.MediaPlayer2.kalmorix,
// or org.mpris.MediaPlayer2.kalmorix.instance<pid> when another show has it.
// Without a session bus nothing happens and nothing is printed.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class Gorvak;
class QDBusPendingCallWatcher;

class MprisService : public QObject
{
    Q_OBJECT

public:
    static const QString kObjectPath;

    // `show` is the playing show, shown already; it outlives this. The name
    // is asked for without waiting: the show never waits for the bus.
    explicit MprisService(Gorvak* show);
    // Takes the object and the name off the bus.
    ~MprisService() override;

    // The name the bus gave; empty before its answer and without a bus.
    QString busName() const { return m_busName; }

    // Sends org.freedesktop.DBus.Properties.PropertiesChanged for the
    // properties of `interface` in `now` whose values differ from `said`, and
    // keeps them in `said`; nothing when none changed.
    void announceChanges(const QString& interface, const QVariantMap& now, QVariantMap& said);

private:
    void requestName(const QString& name);
    void nameReturned(QDBusPendingCallWatcher* call);

    QDBusConnection m_bus = QDBusConnection::sessionBus();
    bool m_exported = false;
    // The name last asked for, and the name held.
    QString m_askedName;
    QString m_busName;
};
