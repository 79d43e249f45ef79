/*
 * Filters the followed window's expose events and emits seenChanged only when the exposed state
 * differs from the stored one; screen changes pass through a signal-to-signal connection.
 */
#include "stage/ExposureWatch.h"

#include <QEvent>
#include <QScreen>
#include <QWindow>

ExposureWatch::ExposureWatch(QObject* parent)
    : QObject(parent)
{
}

void ExposureWatch::watch(QWindow* window)
{
    if (window == m_window)
        return;
    // A destroyed window has already nulled this QPointer, and Qt dropped its filter and
    // connection.
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_screenConnection);
    }
    m_window = window;
    if (!window)
        return;
    window->installEventFilter(this);
    m_screenConnection = connect(window, &QWindow::screenChanged, this, &ExposureWatch::screenChanged);
}

bool ExposureWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose) {
        const bool seen = m_window->isExposed();
        if (seen != m_seen) {
            m_seen = seen;
            emit seenChanged(seen);
        }
    }
    return QObject::eventFilter(watched, event);
}
