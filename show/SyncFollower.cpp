#include "show/SyncFollower.h"

#include "show/Transport.h"
#include "sound/ClockFollowing.h"

#include <cmath>

SyncFollower::SyncFollower(Transport* transport, SyncClock clock, QObject* parent)
    : QObject(parent)
    , m_transport(transport)
    , m_clock(std::move(clock))
{
    m_transport->setFollowsClock(true);
    // The end heard a little before the clock's pass ends (the output ahead
    // by less than the check allows) starts at 0, not at the end again.
    m_transport->setStartOverPlace([this] {
        const double place = readClock().showTime;
        return place > m_clock.length() - kMaxError ? 0.0 : place;
    });
    m_check.setInterval(kCheckMs);
    connect(&m_check, &QTimer::timeout, this, &SyncFollower::check);
    m_start.setSingleShot(true);
    m_start.setTimerType(Qt::PreciseTimer);
    connect(&m_start, &QTimer::timeout, this, &SyncFollower::check);
    m_check.start();
}

SyncClock::Moment SyncFollower::readClock()
{
    // The steady clock on both sides of the reading: the moment is theirs.
    const int64_t before = sound::steadyNowNs();
    const SyncClock::Moment moment = m_clock.now();
    const int64_t after = sound::steadyNowNs();
    // Before the start the line runs up to it (the show's time is held at 0
    // meanwhile); after the end the music is over.
    const double seconds = moment.phase == SyncClock::Phase::Before ? -moment.untilStart : moment.showTime;
    m_transport->followClock(before + (after - before) / 2, seconds, m_clock.loops() ? m_clock.length() : 0.0);
    return moment;
}

void SyncFollower::follow()
{
    const SyncClock::Moment moment = readClock();
    if (moment.phase == SyncClock::Phase::Before) {
        m_transport->holdAt(0.0, true);
        m_start.start(std::max(0, int(std::floor(moment.untilStart * 1000.0))));
        return;
    }
    m_start.stop();
    // After the end the transport ends by itself as the music would.
    m_transport->holdAt(moment.showTime, false);
}

void SyncFollower::check()
{
    if (!m_transport->hasMusic() || m_transport->hasEnded())
        return;
    const SyncClock::Moment moment = readClock();
    if (moment.phase == SyncClock::Phase::Before) {
        if (!m_transport->isPaused() || m_clock.stepped())
            follow();
        else if (!m_start.isActive() || m_start.remainingTime() > int(moment.untilStart * 1000.0) + 1)
            m_start.start(std::max(0, int(std::floor(moment.untilStart * 1000.0))));
        return;
    }
    if (moment.phase == SyncClock::Phase::After && !m_clock.stepped())
        return;
    const double error = m_transport->position() - moment.showTime;
    if (m_transport->isPaused() || m_clock.stepped() || std::fabs(error) > kMaxError) {
        ++m_corrections;
        follow();
    }
}
