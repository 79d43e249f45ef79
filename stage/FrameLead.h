// How far ahead of the music a frame is drawn: a frame drawn for the moment t
// reaches the screen only after it is drawn, composed and swapped, so the
// picture for a frame is the music that will be heard when it is seen. This
// measures that delay from the frames just drawn (clock read to buffer swap),
// smooths and bounds it, and adds it to the heard position under the clock's
// rules. Pure arithmetic on the times and positions it is given: the stage
// feeds it, tests script it.
#pragma once

#include <array>

class FrameLead
{
public:
    // The lead never exceeds this, whatever the frames take.
    static constexpr double kMaxLead = 0.25;
    // The measured lead is the median of this many frames.
    static constexpr int kSamples = 15;
    // The lead in use moves towards the measured one as the music plays, by
    // at most this share of the music's own advance: while the lead changes
    // the picture runs at 0.9 to 1.1 times the music's pace, so a changing
    // lead shows neither as a jump nor as a step back.
    static constexpr double kSlewRate = 0.1;

    // A frame read its clock at `seconds` (any steady origin, the same for
    // every call).
    void clockRead(double seconds);
    // The frame read last reached the screen: its buffer was swapped at
    // `seconds`. A swap with no read before it (a repeated picture) is ignored.
    void frameSwapped(double seconds);
    // What passes from the swap to the picture being shown (waiting for the
    // display's refresh); 0 by default.
    void setPresentDelay(double seconds) { m_presentDelay = seconds; }
    // That delay for a context that swaps with `swapInterval` on a display
    // refreshing `refreshHz` times a second: with an interval of 1 or more a
    // swapped picture waits for the next refresh, up to one whole refresh.
    // Nothing when the picture is copied out at the swap (`presentsAtSwap`,
    // software rendering) or when the refresh rate is unknown.
    static double presentDelayFor(int swapInterval, double refreshHz, bool presentsAtSwap);

    // The smoothed delay from clock read to picture on screen, in [0, kMaxLead];
    // 0 before any frame was measured.
    double measuredLead() const;
    // Frames measured so far (at most kSamples are kept).
    int measuredFrames() const { return m_count; }

    // The position in milliseconds for the frame whose clock was just read,
    // given the music heard then. The first call, and the first after
    // restart(), is exactly `heardMs`; after that heardMs plus the lead in
    // use, never less than the value before, never more than heardMs +
    // kMaxLead. A position that went back (a seek not announced) restarts.
    int frameMs(int heardMs);
    // The music jumped (a seek, the start): the next frame shows exactly the
    // heard position, and the lead builds up again from there.
    void restart() { m_restart = true; }
    // While paused the lead is dropped and the frame holds the moment last
    // shown (or the heard one, if the sound stopped later); on resume the
    // lead builds up again as the music moves.
    void setPaused(bool paused);
    // The lead in use at the last frameMs(), in seconds.
    double appliedLead() const { return m_applied; }

private:
    std::array<double, kSamples> m_samples{};
    int m_count = 0;
    int m_next = 0;
    // The clock read waiting for its swap; negative when none.
    double m_readAt = -1.0;
    double m_presentDelay = 0.0;

    bool m_restart = true;
    bool m_paused = false;
    double m_applied = 0.0;
    int m_lastHeardMs = 0;
    int m_lastMs = 0;
};
