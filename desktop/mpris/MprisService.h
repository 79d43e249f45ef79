// Remote control over the session bus as desktop players offer it (MPRIS):
// answers at /org/mpris/MediaPlayer2 for its two interfaces (MprisRoot,
// MprisPlayer) and takes the name org.mpris.MediaPlayer2.kalmorix, or
// org.mpris.MediaPlayer2.kalmorix.instance<pid> when another show has it.
// Without a session bus nothing happens and nothing is printed.
//
// The object answers every message itself (a virtual object) rather than
// through Qt's adaptors: Qt converts a property's new value to the property's
// type, so Fullscreen "yes" would switch full screen on; here a call or a Set
// whose types are not the interface's is refused with InvalidArgs and changes
// nothing.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QWidget;
class Transport;
class MprisPlayer;
class MprisRoot;
class QDBusPendingCallWatcher;
struct MprisInterface;

class MprisService : public QDBusVirtualObject
{
    Q_OBJECT

public:
    static const QString kObjectPath;

    // `window` is the playing show's, shown already, and `transport` its
    // music's; both outlive this. The name is asked for without waiting:
    // the show never waits for the bus.
    MprisService(QWidget* window, Transport* transport);
    // Gives the name back, then takes the object off the bus.
    ~MprisService() override;

    // The name the bus gave; empty before its answer and without a bus.
    QString busName() const { return m_busName; }

    // Sends org.freedesktop.DBus.Properties.PropertiesChanged for the
    // properties of `interface` in `now` whose values differ from `said`, and
    // keeps them in `said`; nothing when none changed.
    void announceChanges(const QString& interface, const QVariantMap& now, QVariantMap& said);
    // Sends the signal `name` of `interface` from the object.
    void sendSignal(const QString& interface, const QString& name, const QVariantList& arguments);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void requestName(const QString& name);
    void nameReturned(QDBusPendingCallWatcher* call);
    // No one finds the show by its name any more; calls already on their
    // way are still answered.
    void releaseName();
    // The answer to a call of the standard properties interface.
    QDBusMessage properties(const QDBusMessage& message);
    // The answer to a call of one of the two interfaces (`interface` empty:
    // whichever has the method).
    QDBusMessage method(const QDBusMessage& message, const MprisInterface* interface);

    QDBusConnection m_bus = QDBusConnection::sessionBus();
    MprisRoot* m_root = nullptr;
    MprisPlayer* m_player = nullptr;
    bool m_exported = false;
    // The name last asked for, and the name held.
    QString m_askedName;
    QString m_busName;
};
