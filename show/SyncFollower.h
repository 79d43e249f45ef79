// Holds the transport at the moment the synchronised clock names (--sync):
// at start it moves the music there, then every quarter second it reads the
// clock again and hands the sound layer the moment for the steady clock's
// now, by which the sound places its frames and holds them to the frame
// (sound/ClockFollowing.h); and it moves the music when the heard position
// and the clock differ by more than 50 ms (a step of the clock, a stall of
// the output). Before the
// show's start (without --loop) the music waits, held on its first moment,
// and plays from the start's moment on; a looping show starts over at the
// clock's moment, never at 0 plus the time the end took.
//
// Lives on the transport's thread; the clock is the SyncClock's seam.
#pragma once

#include "show/SyncClock.h"

#include <QObject>
#include <QTimer>

class Transport;

class SyncFollower : public QObject
{
    Q_OBJECT

public:
    // Takes over the transport's moves: from now on its users' pauses and
    // moves do nothing (Transport::followsClock()).
    SyncFollower(Transport* transport, SyncClock clock, QObject* parent = nullptr);

    // Puts the music at the clock's moment now.
    void follow();
    // How often the music was moved to the clock after the start.
    int corrections() const { return m_corrections; }
    // The largest difference allowed between heard and clock before a move.
    static constexpr double kMaxError = 0.05;
    // How often the heard position is compared.
    static constexpr int kCheckMs = 250;

    SyncClock& clock() { return m_clock; }

private:
    void check();
    // The clock read now, handed to the sound as the moment for the steady
    // clock's now.
    SyncClock::Moment readClock();

    Transport* m_transport;
    SyncClock m_clock;
    QTimer m_check;
    QTimer m_start;
    int m_corrections = 0;
};
