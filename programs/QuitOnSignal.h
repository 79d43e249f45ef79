// Ends the event loop on SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed
// terminal) instead of letting the signal end the process at once, so the
// program leaves the way Escape does: the display's screen saver given back,
// the sound stopped, status 0. InterruptSignals' handler writes to its pipe;
// the event loop reads it and quits. The same signal again while quitting
// ends the process as it would have without this.
#pragma once

#include "show/InterruptSignals.h"

#include <QObject>

class QSocketNotifier;

class QuitOnSignal : public QObject
{
    Q_OBJECT

public:
    // Catches the signals until this goes; one at a time.
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    void quit();

    InterruptSignals m_signals{InterruptSignals::Use::QuitLoop};
    QSocketNotifier* m_notifier = nullptr;
};
