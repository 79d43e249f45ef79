/*
 * Maps the wall clock to a position in the music and notices when that clock jumps. now() takes
 * one reading, compares its realtime-monotonic offset with the one kept from the call before, then
 * hands the realtime to the pure moment(). That kept state has no lock, so calls to now() must not
 * overlap.
 */
#include "show/SyncClock.h"

#include <sys/timex.h>

#include <cmath>
#include <ctime>

namespace {

// A slew moves the wall clock at most 500 ppm against the monotonic one (the
// kernel's limit); a few milliseconds more than that in one reading is a step.
constexpr double kMaxSlew = 500e-6;
constexpr double kStepMargin = 0.002;

double seconds(const timespec& t)
{
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

SyncClock::SyncClock(double epoch, double length, bool loop, ReadClock read)
    : m_epoch(epoch)
    , m_length(length)
    , m_loop(loop)
    , m_read(std::move(read))
{
}

SyncClock::Moment SyncClock::moment(double realtime, double epoch, double length, bool loop)
{
    Moment result;
    const double since = realtime - epoch;
    if (loop) {
        // fmod keeps the sign of its first argument: 3 s before the epoch with a length of 10
        // gives -3, which becomes 7.
        double within = std::fmod(since, length);
        if (within < 0.0)
            within += length;
        // fmod of a value just below a multiple can round up to the length.
        if (within >= length)
            within = 0.0;
        result.showTime = within;
        return result;
    }
    if (since < 0.0) {
        result.phase = Phase::Before;
        result.untilStart = -since;
        return result;
    }
    if (since >= length) {
        result.phase = Phase::After;
        result.showTime = length;
        return result;
    }
    result.showTime = since;
    return result;
}

SyncClock::Moment SyncClock::now()
{
    const Reading reading = m_read();
    const double offset = reading.realtime - reading.monotonic;
    m_stepped = false;
    if (m_haveOffset) {
        const double elapsed = std::fabs(reading.monotonic - m_lastMonotonic);
        const double moved = offset - m_offset;
        // For readings 1 s apart the offset may move 0.0005 + 0.002 = 0.0025 s before it counts as
        // a step.
        if (std::fabs(moved) > elapsed * kMaxSlew + kStepMargin) {
            m_stepped = true;
            m_lastStep = moved;
        }
    }
    m_haveOffset = true;
    // Stored after a step too, so the next call measures from the new offset and does not report
    // the same jump again.
    m_offset = offset;
    m_lastMonotonic = reading.monotonic;
    return momentAt(reading.realtime);
}

std::string SyncClock::utcText(double epoch)
{
    // A plain cast would turn -0.5 into 0; floor gives -1, the second it lies in.
    const time_t whole = time_t(std::floor(epoch));
    tm parts{};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

SyncClock::ReadClock SyncClock::systemClock()
{
    return [] {
        timespec real{};
        timespec mono{};
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_MONOTONIC, &mono);
        return Reading{seconds(real), seconds(mono)};
    };
}

SyncClock::Discipline SyncClock::discipline()
{
    timex tx{};
    // With its modes left at 0, adjtimex only reads the kernel's state and changes nothing.
    const int state = adjtimex(&tx);
    Discipline result;
    result.synchronised = state != -1 && state != TIME_ERROR;
    // esterror is in microseconds.
    if (state != -1)
        result.estimatedError = double(tx.esterror) * 1e-6;
    return result;
}
