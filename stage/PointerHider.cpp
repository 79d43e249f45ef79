/*
 * An event filter on the widget restarts a single-shot timer at pointer activity; when the timer
 * runs out, the cursor is blanked until the next such event.
 */
#include "stage/PointerHider.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

PointerHider::PointerHider(QWidget* widget)
    : QObject(widget)
    , m_widget(widget)
    , m_rest(new QTimer(this))
{
    // Moves without a button held come only with tracking on.
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    m_rest->setSingleShot(true);
    m_rest->setInterval(kRestMs);
    connect(m_rest, &QTimer::timeout, this, &PointerHider::hide);
    // A pointer that never moves is hidden too.
    m_rest->start();
}

bool PointerHider::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::Enter:
            if (m_hidden) {
                m_widget->unsetCursor();
                m_hidden = false;
            }
            // Starting a running timer begins the full wait again: a move at 900 ms puts hiding
            // off to 1900 ms.
            m_rest->start();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the widget still receives the events watched here.
    return QObject::eventFilter(watched, event);
}

void PointerHider::hide()
{
    m_widget->setCursor(Qt::BlankCursor);
    m_hidden = true;
}
