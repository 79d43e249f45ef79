// Which frames of the stream being played a sound server's stream carries,
// by the server stream's own frame index: a plain record, with no server and
// no clock. The output keeps the server stream fed all the time (silence when
// nothing plays) and marks where in it each change begins: a play or a seek
// (a jump: the stream's frames go on from a new position), a pause or a
// resume, a gap when the stream ran short and the frames again after it. Told
// the server frame being heard, it says which stream frame is heard, how far
// the frames written reach and whether the stream is advancing there.
#pragma once

#include <cstdint>

class SegmentTimeline
{
public:
    // The stream as heard at one server frame.
    struct Position
    {
        // The stream frame heard.
        int64_t heard = 0;
        // Where the frames written so far end: the heard frame never passes it.
        int64_t cap = 0;
        // The stream's frames play there (false: silence standing at `heard`).
        bool advancing = false;
    };

    // Marks kept; past this the oldest go, except the latest jump, which
    // every position needs. A stream held on a clock by its rate marks each
    // change of rate (at most 20 a second), and a fresh null sink may hold
    // two seconds.
    static constexpr int kSegments = 256;

    // A new server stream: nothing written, nothing marked.
    void reset();

    // Frames written to the server stream, silence included: its index.
    int64_t written() const { return m_written; }
    void wrote(int64_t frames) { m_written += frames; }

    bool isEmpty() const { return m_count == 0; }
    // The last mark is silence, or there is none: the stream's frames are
    // awaited (the output marks where they begin when they come).
    bool inGap() const { return m_count == 0 || !m_segments[m_count - 1].advancing; }

    // What plays from a mark on.
    enum class Flow
    {
        Advancing, // the stream's frames, from the mark's frame on
        Standing,  // silence, the stream standing at the mark's frame
    };
    // How a mark follows the one before it.
    enum class Cut
    {
        Jump,     // a play or a seek: a new count of the stream's frames
        Continue, // a pause, a resume, a gap: the count goes on
    };

    // From server frame `index` on, `flow` from stream frame `frame`, `rate`
    // stream frames a server frame (1 but while the stream is played a little
    // faster or slower to stay on a clock). Before a Cut::Jump the frames
    // still queued for the old position count down to it. A mark at the
    // index of the last one replaces it (nothing was written in between, so
    // it never plays).
    void mark(int64_t index, double frame, Flow flow, Cut cut, double rate = 1.0);
    // The rate of the last mark (1 without one).
    double rate() const { return m_count == 0 ? 1.0 : m_segments[m_count - 1].rate; }

    // The stream as heard at server frame `heardIndex`. Not for an empty
    // timeline.
    Position at(int64_t heardIndex) const;

private:
    struct Segment
    {
        int64_t index = 0;
        double frame = 0.0;
        double rate = 1.0;
        bool advancing = false;
        bool jump = false;
    };

    // The stream frame where segment `k`'s frames end (they run to the next
    // segment or to what is written).
    double runEnd(int k) const;

    Segment m_segments[kSegments];
    int m_count = 0;
    int64_t m_written = 0;
};
