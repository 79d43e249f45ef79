/*
 * Turns a wake-up on m_signals' descriptor into an ordinary quit of the event loop.
 */
#include "programs/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
{
    if (m_signals.wakeDescriptor() < 0)
        return;
    m_notifier = new QSocketNotifier(m_signals.wakeDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::quit);
}

QuitOnSignal::~QuitOnSignal()
{
    // Before the pipe it watches is closed.
    delete m_notifier;
}

void QuitOnSignal::quit()
{
    // Cleared first, because the notifier fires again for as long as the descriptor stays
    // readable.
    m_signals.clearWake();
    QCoreApplication::quit();
}
