// The show's time read from the system clock under --sync: the show's time 0
// is the clock's `epoch` (Unix seconds). Looping, the show's time at clock
// time t is (t - epoch) mod the music's length, so every copy with the same
// epoch and the same music is at the same moment whenever it starts; once
// through, it waits before the epoch, plays during the music and is over
// after it.
//
// The arithmetic is pure (moment()); the clock is read through a seam
// (ReadClock) that a test replaces, so no test depends on the machine's clock.
#pragma once

#include <functional>
#include <string>

class SyncClock
{
public:
    // One reading of the two clocks, in seconds: CLOCK_REALTIME (the
    // synchronised wall clock) and CLOCK_MONOTONIC (never steps). A step of
    // the wall clock shows as a jump of their difference.
    struct Reading
    {
        double realtime = 0.0;
        double monotonic = 0.0;
    };
    using ReadClock = std::function<Reading()>;

    enum class Phase { Before, During, After };
    struct Moment
    {
        Phase phase = Phase::During;
        // Where the show is (0 before, the length after).
        double showTime = 0.0;
        // Before: seconds until the show starts; otherwise 0.
        double untilStart = 0.0;
    };

    // `length` is the music's length in seconds (more than 0).
    SyncClock(double epoch, double length, bool loop, ReadClock read = systemClock());

    // The moment at clock time `realtime`.
    static Moment moment(double realtime, double epoch, double length, bool loop);
    Moment momentAt(double realtime) const { return moment(realtime, m_epoch, m_length, m_loop); }
    // The moment now, as the clock reads; also notes a step (stepped()).
    Moment now();
    // The wall clock stepped since the previous now() (its offset from the
    // monotonic clock moved by more than a slew can in that time).
    bool stepped() const { return m_stepped; }
    // The size of the last step in seconds (wall clock forward positive).
    double lastStep() const { return m_lastStep; }

    double epoch() const { return m_epoch; }
    double length() const { return m_length; }
    bool loops() const { return m_loop; }

    // `epoch` as a UTC time, 2027-01-04T18:00:00Z (to the second).
    static std::string utcText(double epoch);

    // clock_gettime of CLOCK_REALTIME and CLOCK_MONOTONIC.
    static ReadClock systemClock();

    // The kernel's word on the wall clock (adjtimex): whether it is
    // synchronised, and its estimated error in seconds (-1 unknown).
    struct Discipline
    {
        bool synchronised = false;
        double estimatedError = -1.0;
    };
    static Discipline discipline();

private:
    double m_epoch;
    double m_length;
    bool m_loop;
    ReadClock m_read;
    bool m_haveOffset = false;
    double m_offset = 0.0;
    double m_lastMonotonic = 0.0;
    bool m_stepped = false;
    double m_lastStep = 0.0;
};
