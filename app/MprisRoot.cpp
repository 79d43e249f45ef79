#include "app/MprisRoot.h"

#include "app/MprisService.h"
#include "show/Gorvak.h"

#include <QCoreApplication>
#include <QEvent>

const QString MprisRoot::kInterface = QStringLiteral("org.mpris.MediaPlayer2");

MprisRoot::MprisRoot(MprisService* service, Gorvak* show)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
    , m_show(show)
    , m_said(changeable())
{
    // The widget hears of every change of its state (a QWindow made anew,
    // say for another screen, included).
    m_show->installEventFilter(this);
}

bool MprisRoot::isFullscreen() const
{
    return m_show->isFullScreen();
}

void MprisRoot::setFullscreen(bool fullscreen)
{
    // As Alt+Return does it, so a window comes back at the size it had.
    if (fullscreen != isFullscreen())
        m_show->setWindowState(m_show->windowState() ^ Qt::WindowFullScreen);
}

void MprisRoot::Raise()
{
    m_show->setWindowState(m_show->windowState() & ~Qt::WindowMinimized);
    m_show->show();
    m_show->raise();
    m_show->activateWindow();
}

void MprisRoot::Quit()
{
    QCoreApplication::quit();
}

bool MprisRoot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_show && event->type() == QEvent::WindowStateChange)
        m_service->announceChanges(kInterface, changeable(), m_said);
    return QDBusAbstractAdaptor::eventFilter(watched, event);
}

QVariantMap MprisRoot::changeable() const
{
    return {{QStringLiteral("Fullscreen"), isFullscreen()}};
}
