// How fast to play the music so that it stays on a clock outside the sound:
// told, before each write, how far the frame about to be written is from the
// frame the clock names for the moment it will be heard, it gives the rate
// to play at (music frames a frame heard). A sound card's crystal runs tens
// to hundreds of ppm off the clock; this plays a little faster or slower to
// make that up, never more than kMaxDeviation off 1 and changing by at most
// kMaxSlewPerSecond, and never by dropping or repeating a frame. An error
// over kJumpSeconds is not steered: the caller moves (jumps) the music.
//
// A proportional-integral steer on the error averaged over half a second
// (one reading scatters by the server's own steps): the proportional part
// takes an error away in about two seconds, the integral learns the card's
// own drift, so the error
// settles at zero rather than at drift / gain. The rate changes at most every
// kStepNs (each change is a mark in the output's timeline) in steps of
// 1 ppm. Pure arithmetic on the times it is given; the output's thread owns it.
#pragma once

#include <cstdint>

class RateSteer
{
public:
    static constexpr double kMaxDeviation = 1e-3;
    static constexpr double kMaxSlewPerSecond = 1e-3;
    static constexpr double kJumpSeconds = 0.05;
    static constexpr int64_t kStepNs = 50'000'000;

    // Starts afresh at rate 1 (a new clock to follow).
    void reset();
    // After a jump to the clock's frame: the error is gone, the drift
    // learnt stays (it is the card's).
    void placed(int64_t nowNs);

    // The error in seconds (positive: the music ahead of the clock) of the
    // frame about to be written, at `nowNs`; returns the rate to write at.
    double update(double errorSeconds, int64_t nowNs);

    double rate() const { return 1.0 + m_deviation; }
    // The drift learnt: the deviation that holds the error at zero.
    double drift() const { return m_integral; }

private:
    double m_deviation = 0.0;
    double m_integral = 0.0;
    double m_smoothed = 0.0;
    int64_t m_lastNs = 0;
    int64_t m_steppedNs = 0;
    bool m_started = false;
};
