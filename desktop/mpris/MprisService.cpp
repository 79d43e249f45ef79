/*
 * Puts one object on the session bus, asks for a name, and answers the calls that arrive there.
 * handleMessage() sorts each call by its interface: the standard properties interface goes to
 * properties(), the two media-player interfaces go to method(), and the rest is left to Qt. Both
 * check names and D-Bus types against the interface tables before MprisRoot or MprisPlayer sees
 * anything. Signals go the other way, through announceChanges() and sendSignal(). The object must
 * be registered before the name is asked for, and the name given back before the object goes.
 */
#include "desktop/mpris/MprisService.h"

#include "desktop/mpris/MprisInterface.h"
#include "desktop/mpris/MprisPlayer.h"
#include "desktop/mpris/MprisRoot.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QStringList>

namespace {

const QString kName = QStringLiteral("org.mpris.MediaPlayer2.kalmorix");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The bus daemon's own interface, and RequestName's flag and answer.
const QString kDaemon = QStringLiteral("org.freedesktop.DBus");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/DBus");
// With this flag a taken name is refused at once; without it the bus would queue the show and
// could hand it the name later.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
// How long the way out waits for the bus to take the name back.
constexpr int kReleaseTimeoutMs = 2000;

// The name is the first argument of both daemon calls used here. RequestName appends its flags to
// the returned message; ReleaseName sends it as it is.
QDBusMessage daemonCall(const QString& method, const QString& name)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kDaemon, kDaemonPath, kDaemon, method);
    message << name;
    return message;
}

// The D-Bus signature of a value as the bus delivered it.
QString signatureOf(const QVariant& value)
{
    // Qt hands over containers and structures it has not unpacked as a QDBusArgument, which knows
    // its own signature. Plain values are looked up by their type instead, and a type without a
    // D-Bus signature gives an empty string.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString();
}

QDBusMessage invalidArguments(const QDBusMessage& message, const QString& what)
{
    return message.createErrorReply(QDBusError::InvalidArgs, what);
}

} // namespace

const QString MprisService::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

MprisService::MprisService(QWidget* window, Transport* transport)
{
    // Without a bus m_root and m_player stay null. That holds only because the object is not
    // registered either, so no call can reach the code that uses them.
    if (!m_bus.isConnected())
        return;
    m_root = new MprisRoot(this, window);
    m_player = new MprisPlayer(this, transport);
    // The object first, so that whoever sees the name finds it there.
    m_exported = m_bus.registerVirtualObject(kObjectPath, this);
    // m_exported stays false from here on: the destructor then leaves the path alone, which is not
    // this object's to unregister, and sendSignal() sends nothing.
    if (!m_exported) {
        qWarning("MprisService::MprisService(): %s is taken on the session bus; no remote control.",
                 qPrintable(kObjectPath));
        return;
    }
    // The event loop is ending: from now on the show answers no one.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MprisService::releaseName);
    requestName(kName);
}

MprisService::~MprisService()
{
    // A name is asked for only after the object is registered, so there is none to give back here.
    if (!m_exported)
        return;
    // The name first: a client that finds the name finds the object too.
    releaseName();
    // Calls that reached the show before the name went wait in the event
    // queue, addressed to this object: answered now, while it is still there,
    // rather than dropped with "unknown object" when the queue goes.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_bus.unregisterObject(kObjectPath);
}

void MprisService::releaseName()
{
    // Runs at aboutToQuit and again from the destructor; the emptied name makes the second run
    // return without another wait.
    if (m_askedName.isEmpty())
        return;
    // The bus answers in order, so this also gives back a name still being
    // asked for; a name that was never ours is answered "not the owner".
    // Waited for, so that the object is never gone while the name is there.
    const QDBusMessage reply = m_bus.call(daemonCall(QStringLiteral("ReleaseName"), m_askedName), QDBus::Block,
                                          kReleaseTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("MprisService::releaseName(): the session bus kept %s: %s", qPrintable(m_askedName),
                 qPrintable(reply.errorMessage()));
    // Cleared even after an error or a timeout, so that the wait is not repeated. It also tells
    // nameReturned() to ignore an answer that is still to come.
    m_askedName.clear();
    m_busName.clear();
}

void MprisService::requestName(const QString& name)
{
    // Stored before the request goes out, so that releaseName() can give back a name whose answer
    // has not arrived.
    m_askedName = name;
    QDBusMessage message = daemonCall(QStringLiteral("RequestName"), name);
    message << kDoNotQueue;
    // The watcher is a child of the service, so one still waiting is deleted with it; otherwise
    // nameReturned() deletes it after the answer.
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &MprisService::nameReturned);
}

void MprisService::nameReturned(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    // Given back while the answer was on its way.
    if (m_askedName.isEmpty())
        return;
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
        // Process 4242 would ask for org.mpris.MediaPlayer2.kalmorix.instance4242. m_askedName
        // then differs from kName, so a second refusal ends in the warning below instead of
        // another try.
        requestName(kName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()));
        return;
    }
    qWarning("MprisService::requestName(): %s is taken on the session bus; no remote control.",
             qPrintable(m_askedName));
}

// With Fullscreen false in `said` and true in `now`, Fullscreen true is sent and stored; the same
// `now` again sends nothing. A key not yet in `said` reads as an invalid value, so its first real
// value counts as a change. Keys absent from `now` are left as they were.
void MprisService::announceChanges(const QString& interface, const QVariantMap& now, QVariantMap& said)
{
    QVariantMap changed;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (said.value(it.key()) != it.value()) {
            changed.insert(it.key(), it.value());
            said.insert(it.key(), it.value());
        }
    }
    // The empty list is the signal's third argument, the properties that changed without their
    // value being given; here the values are always sent along.
    if (!changed.isEmpty())
        sendSignal(kProperties, QStringLiteral("PropertiesChanged"), {interface, changed, QStringList()});
}

void MprisService::sendSignal(const QString& interface, const QString& name, const QVariantList& arguments)
{
    // MprisRoot goes on watching the window even when registration failed, so its changes still
    // get this far.
    if (!m_exported)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

QString MprisService::introspect(const QString& path) const
{
    // Qt adds the standard interfaces (introspection, properties, peer).
    if (path != kObjectPath)
        return QString();
    return MprisRoot::kInterface.introspection() + MprisPlayer::kInterface.introspection();
}

bool MprisService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != kObjectPath)
        return false;
    const QString interface = message.interface();
    QDBusMessage reply;
    if (interface == kProperties) {
        reply = properties(message);
    } else if (interface == QLatin1String(MprisRoot::kInterface.name)) {
        reply = method(message, &MprisRoot::kInterface);
    } else if (interface == QLatin1String(MprisPlayer::kInterface.name)) {
        reply = method(message, &MprisPlayer::kInterface);
    } else if (interface.isEmpty()
               && (MprisRoot::kInterface.method(message.member()) || MprisPlayer::kInterface.method(message.member()))) {
        // D-Bus lets a caller leave the interface out; the null pointer has method() find it from
        // the member's name.
        reply = method(message, nullptr);
    } else {
        // Introspection, and what no interface here has: Qt's own answers.
        return false;
    }
    // The call has been carried out by now. An invalid message stands for "nothing to send" when
    // the caller asked for no reply, and the call still counts as handled.
    if (!message.isReplyRequired())
        reply = QDBusMessage();
    if (reply.type() != QDBusMessage::InvalidMessage)
        QDBusConnection(connection).send(reply);
    return true;
}

QDBusMessage MprisService::method(const QDBusMessage& message, const MprisInterface* interface)
{
    // The root is tried first. Falling back to the player is right only because handleMessage()
    // has checked that one of the two has the method.
    if (!interface)
        interface = MprisRoot::kInterface.method(message.member()) ? &MprisRoot::kInterface : &MprisPlayer::kInterface;
    const MprisInterface::Method* method = interface->method(message.member());
    if (!method)
        return message.createErrorReply(QDBusError::UnknownMethod,
                                        QStringLiteral("%1 has no method %2")
                                            .arg(QLatin1String(interface->name), message.member()));
    // Signatures must match exactly: Raise takes none, so Raise with one string is refused as
    // "takes (), not (s)" and the window is not touched.
    if (message.signature() != QLatin1String(method->signature))
        return invalidArguments(message, QStringLiteral("%1.%2 takes (%3), not (%4)")
                                             .arg(QLatin1String(interface->name), message.member(),
                                                  QLatin1String(method->signature), message.signature()));
    if (interface == &MprisRoot::kInterface)
        return m_root->call(message);
    return m_player->call(message);
}

QDBusMessage MprisService::properties(const QDBusMessage& message)
{
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    // Member and signature are tested together, which is what keeps the arguments.at() calls below
    // in range: one argument for GetAll, two for Get, three for Set.
    const bool get = member == QLatin1String("Get") && message.signature() == QLatin1String("ss");
    const bool getAll = member == QLatin1String("GetAll") && message.signature() == QLatin1String("s");
    const bool set = member == QLatin1String("Set") && message.signature() == QLatin1String("ssv");
    if (!get && !getAll && !set) {
        // A known member with the wrong types is InvalidArgs; a member this interface does not
        // have is UnknownMethod.
        if (member == QLatin1String("Get") || member == QLatin1String("GetAll") || member == QLatin1String("Set"))
            return invalidArguments(message, QStringLiteral("%1.%2 with (%3)").arg(kProperties, member,
                                                                                  message.signature()));
        return message.createErrorReply(QDBusError::UnknownMethod,
                                        QStringLiteral("%1 has no method %2").arg(kProperties, member));
    }

    const QString interfaceName = arguments.at(0).toString();
    const MprisInterface* interface = nullptr;
    QVariantMap values;
    if (interfaceName == QLatin1String(MprisRoot::kInterface.name)) {
        interface = &MprisRoot::kInterface;
        values = m_root->properties();
    } else if (interfaceName == QLatin1String(MprisPlayer::kInterface.name)) {
        interface = &MprisPlayer::kInterface;
        values = m_player->properties();
    } else {
        return message.createErrorReply(QDBusError::UnknownInterface,
                                        QStringLiteral("No interface %1 at %2").arg(interfaceName, kObjectPath));
    }
    if (getAll)
        return message.createReply(QVariant::fromValue(values));

    const QString name = arguments.at(1).toString();
    const MprisInterface::Property* property = interface->property(name);
    if (!property)
        return message.createErrorReply(QDBusError::UnknownProperty,
                                        QStringLiteral("%1 has no property %2").arg(interfaceName, name));
    // Get returns a D-Bus variant, hence the wrapping; without it Fullscreen would go out as a
    // bare boolean, which is another signature.
    if (get)
        return message.createReply(QVariant::fromValue(QDBusVariant(values.value(name))));

    if (!property->writable)
        return message.createErrorReply(QDBusError::PropertyReadOnly,
                                        QStringLiteral("%1.%2 is read-only").arg(interfaceName, name));
    // Set's value comes wrapped in a variant and is unwrapped to see its real type. An integer 1
    // for Fullscreen has signature "i", not "b", and is refused before setProperty() could convert
    // it.
    const QVariant value = arguments.at(2).value<QDBusVariant>().variant();
    const QString signature = signatureOf(value);
    if (signature != QLatin1String(property->signature))
        return invalidArguments(message, QStringLiteral("%1.%2 is of type %3, not %4")
                                             .arg(interfaceName, name, QLatin1String(property->signature),
                                                  signature.isEmpty() ? QStringLiteral("unknown") : signature));
    const bool taken = interface == &MprisRoot::kInterface ? m_root->setProperty(name, value)
                                                           : m_player->setProperty(name, value);
    // The type was right but the value was not taken, so the caller gets an error rather than an
    // empty reply that would look like success.
    if (!taken)
        return invalidArguments(message, QStringLiteral("%1.%2 takes no value '%3'")
                                             .arg(interfaceName, name, value.toString()));
    return message.createReply();
}
