// The span of the show a video holds, as --render writes it into the file's
// "comment" tag so that --join can check that parts fit: the first frame's
// time in whole microseconds, the number of frames and their rate, such as
// "kalmorix part: from 20000000 us, 1200 frames at 60 frames/s". Frame n is
// at from + n / fps; the span ends where the frame after the last would be.
#pragma once

#include <QString>

#include <cstdint>

class PartRange
{
public:
    PartRange() = default;
    PartRange(int64_t fromMicroseconds, int64_t frames, int fps);

    // The range of a render that begins at `seconds`.
    static PartRange fromSeconds(double seconds, int64_t frames, int fps);
    // The number of frames of a span: every n with from + n / fps before to.
    static int64_t frameCountFor(double from, double to, int fps);

    // The tag's text.
    QString tag() const;
    // Reads a tag; false when `text` is not one (then `range` is unchanged).
    static bool parse(const QString& text, PartRange* range);

    int64_t fromMicroseconds() const { return m_from; }
    int64_t frames() const { return m_frames; }
    int fps() const { return m_fps; }
    double from() const { return double(m_from) / 1e6; }
    // Where the frame after the last would be, in whole microseconds.
    int64_t endMicroseconds() const;

    // Microseconds as seconds for a message: "12.000", or "12.033333" when
    // not a whole millisecond.
    static QString secondsText(int64_t microseconds);

private:
    int64_t m_from = 0;
    int64_t m_frames = 0;
    int m_fps = 0;
};
