/*
 * Answers the root interface's properties and calls from the show's window, and tells the bus when
 * the window's state changes. The service passes checked messages to properties(), setProperty()
 * and call(), which read or change the window itself. Setting full screen sends no signal
 * directly: the window's state event comes back through eventFilter(), which compares with m_said
 * and has the service announce the difference, whoever made the change.
 */
#include "desktop/mpris/MprisRoot.h"

#include "desktop/mpris/MprisService.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>
#include <QStringList>
#include <QWidget>

// The last field of a property says whether Set is let through. Only Fullscreen is writable; for
// the others the service answers PropertyReadOnly before setProperty() is reached.
const MprisInterface MprisRoot::kInterface = {
    "org.mpris.MediaPlayer2",
    {{"Raise", "", ""}, {"Quit", "", ""}},
    {},
    {
        {"CanQuit", "b", false},
        {"Fullscreen", "b", true},
        {"CanSetFullscreen", "b", false},
        {"CanRaise", "b", false},
        {"HasTrackList", "b", false},
        {"Identity", "s", false},
        {"DesktopEntry", "s", false},
        {"SupportedUriSchemes", "as", false},
        {"SupportedMimeTypes", "as", false},
    },
};

// m_said starts as the present state, so only later changes are announced. changeable() reads
// m_show, which must therefore stay declared before m_said.
MprisRoot::MprisRoot(MprisService* service, QWidget* window)
    : QObject(service)
    , m_service(service)
    , m_show(window)
    , m_said(changeable())
{
    // The widget hears of every change of its state (a QWindow made anew,
    // say for another screen, included).
    m_show->installEventFilter(this);
}

QVariantMap MprisRoot::properties() const
{
    return {
        {QStringLiteral("CanQuit"), true},
        {QStringLiteral("Fullscreen"), isFullscreen()},
        {QStringLiteral("CanSetFullscreen"), true},
        {QStringLiteral("CanRaise"), true},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), QStringLiteral("KALMORIX")},
        {QStringLiteral("DesktopEntry"), QStringLiteral("kalmorix")},
        {QStringLiteral("SupportedUriSchemes"), QStringList()},
        {QStringLiteral("SupportedMimeTypes"), QStringList()},
    };
}

bool MprisRoot::setProperty(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("Fullscreen"))
        setFullscreen(value.toBool());
    return true;
}

QDBusMessage MprisRoot::call(const QDBusMessage& message)
{
    if (message.member() == QLatin1String("Raise"))
        raise();
    else if (message.member() == QLatin1String("Quit"))
        quit();
    return message.createReply();
}

bool MprisRoot::isFullscreen() const
{
    return m_show->isFullScreen();
}

// Acting only on a different value lets the exclusive or flip the full screen bit the right way
// while the other bits, such as maximized, stay.
void MprisRoot::setFullscreen(bool fullscreen)
{
    // As Alt+Return does it, so a window comes back at the size it had.
    if (fullscreen != isFullscreen())
        m_show->setWindowState(m_show->windowState() ^ Qt::WindowFullScreen);
}

void MprisRoot::raise()
{
    m_show->setWindowState(m_show->windowState() & ~Qt::WindowMinimized);
    m_show->show();
    m_show->raise();
    m_show->activateWindow();
}

void MprisRoot::quit()
{
    // The reply goes out before the event loop ends: quit() only asks it to.
    QCoreApplication::quit();
}

bool MprisRoot::eventFilter(QObject* watched, QEvent* event)
{
    // Minimizing sends this event too; Fullscreen then usually equals m_said and nothing is
    // announced.
    if (watched == m_show && event->type() == QEvent::WindowStateChange)
        m_service->announceChanges(QLatin1String(kInterface.name), changeable(), m_said);
    return QObject::eventFilter(watched, event);
}

QVariantMap MprisRoot::changeable() const
{
    return {{QStringLiteral("Fullscreen"), isFullscreen()}};
}
