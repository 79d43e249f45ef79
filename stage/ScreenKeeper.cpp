#include "stage/ScreenKeeper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

ScreenKeeper::ScreenKeeper(QWidget* window, QScreen* screen)
    : QObject(window)
    , m_window(window)
    , m_settle(new QTimer(this))
{
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &ScreenKeeper::settle);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* added) {
        follow(added);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenKeeper::screensChanged);
    for (QScreen* there : QGuiApplication::screens())
        follow(there);
    window->installEventFilter(this);
    if (screen) {
        m_name = screen->name();
        putOn(screen);
    }
}

void ScreenKeeper::follow(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenKeeper::screensChanged);
    // A screen renamed in place: on X11 the last screen is turned into a
    // placeholder and back. Releases of Qt with QScreen::nameChanged say so
    // (looked up at run time: Qt 6.4 has none, and gives the screen of that
    // name back as a new one).
    if (screen->metaObject()->indexOfSignal("nameChanged(QString)") >= 0)
        connect(screen, SIGNAL(nameChanged(QString)), this, SLOT(screensChanged()));
}

void ScreenKeeper::screensChanged()
{
    // Off its screen, the window is where the system put it: nothing of how
    // it is shown is noted until it is back.
    if (!m_name.isEmpty() && !isOn(keptScreen())) {
        m_away = true;
        m_puts = 0;
    }
    // Every change starts the wait again: a flapping display settles first.
    m_settle->start();
}

QScreen* ScreenKeeper::keptScreen() const
{
    if (m_name.isEmpty())
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == m_name)
            return screen;
    }
    return nullptr;
}

bool ScreenKeeper::isOn(const QScreen* screen) const
{
    return screen && m_window->screen() == screen
        && screen->geometry().contains(m_window->frameGeometry().center());
}

bool ScreenKeeper::isShownAsWished(const QScreen* screen) const
{
    if (!isOn(screen))
        return false;
    if (m_fullScreen)
        return m_window->isFullScreen() && m_window->geometry() == screen->geometry();
    return !m_window->isFullScreen() && (!m_placeKnown || m_window->pos() == screen->geometry().topLeft() + m_place);
}

void ScreenKeeper::settle()
{
    QScreen* screen = keptScreen();
    if (!screen) {
        m_away = true;
        m_puts = 0;
        return;
    }
    if (isShownAsWished(screen)) {
        m_away = false;
        m_puts = 0;
        return;
    }
    if (!m_away)
        return;
    // The window manager may still be busy with the screen's going: it can
    // move the window after it was put back, and a window is told where it
    // is only once it has been moved. So it is put back until it stays
    // there, a few times at most.
    if (m_puts == kMaxPuts) {
        m_away = false;
        m_puts = 0;
        return;
    }
    putOn(screen);
    ++m_puts;
    m_settle->start();
}

void ScreenKeeper::putOn(QScreen* screen)
{
    m_putting = true;
    const bool fullScreen = m_window->isVisible() ? m_fullScreen : m_window->isFullScreen();
    const QSize size = m_window->isFullScreen() ? m_window->normalGeometry().size() : m_window->size();
    // A window manager moves a full-screen window only with the screen it
    // fills: out of full screen first, then moved, then full screen there.
    if (m_window->isFullScreen())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowFullScreen);
    m_window->setScreen(screen);
    QPoint place;
    if (m_placeKnown) {
        place = screen->geometry().topLeft() + m_place;
    } else {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        place = frame.topLeft();
    }
    // Asked of the window itself, so the request goes out even when Qt
    // believes the window is there already (the window manager's own move
    // of it may not have been told yet).
    if (QWindow* handle = m_window->windowHandle())
        handle->setFramePosition(place);
    else
        m_window->move(place);
    m_place = place - screen->geometry().topLeft();
    m_placeKnown = true;
    if (fullScreen)
        m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
    m_putting = false;
}

void ScreenKeeper::notePlace()
{
    if (m_putting || m_away || m_settle->isActive() || !m_window->isVisible())
        return;
    // A window manager moves windows off a screen that goes, sometimes
    // before Qt tells of its going: a place that is not wholly on the screen
    // is no place on it.
    const QScreen* screen = keptScreen();
    if (!screen || m_window->screen() != screen || !screen->geometry().contains(m_window->frameGeometry())
        || m_window->isFullScreen() || (m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    m_place = m_window->pos() - screen->geometry().topLeft();
    m_placeKnown = true;
}

bool ScreenKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            if (m_name.isEmpty() && m_window->screen())
                m_name = m_window->screen()->name();
            break;
        case QEvent::WindowStateChange:
            // Qt's own state, which the window manager does not change.
            if (!m_putting && !m_away)
                m_fullScreen = m_window->isFullScreen();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            notePlace();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
