// The play position the show sees, made from an output's timing reports: the
// frame being heard, smoothed so it moves at real-time pace without the jitter
// of callbacks and server replies, and never backwards. Pure arithmetic on the
// times it is given, so one thread (the GUI's) owns it and tests can feed it
// any sequence of reports.
#pragma once

#include "sound/TimingReport.h"

#include <cstdint>

class HeardClock
{
public:
    explicit HeardClock(double rate) : m_rate(rate) {}

    // The frame heard at nowNs by the report alone: written minus the delay,
    // running on at the rate when running, never past capFrames.
    static double rawFrames(const TimingReport& report, int64_t nowNs, double rate);

    // The smoothed position at nowNs, given the latest report. Never less
    // than the value returned before (since the last jumpTo), never past the
    // report's cap or the end.
    double position(const TimingReport& report, int64_t nowNs);

    // A seek: the next position is exactly `frames`, whatever came before.
    void jumpTo(int64_t frames);

    // The stream has `frames` frames in all; the position stops there.
    void setEnd(int64_t frames) { m_endFrames = frames; }

    // The last value position() returned.
    double lastPosition() const { return m_reported; }

private:
    double m_rate = 44100.0;
    double m_reported = 0.0;
    int64_t m_reportedNs = 0;
    bool m_reporting = false;
    // The position stood still at the last reading.
    bool m_held = false;
    int64_t m_endFrames = -1;
};
