#include "export/join/PartRange.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// More frames than a day at the highest rate, or a start beyond a year, is no
// render of the show: such a tag is refused rather than overflowing sums.
constexpr int64_t kMostFrames = 24LL * 3600 * 240;
constexpr int64_t kLatestStart = 366LL * 24 * 3600 * 1000000;
constexpr int kMostFps = 1000;

} // namespace

PartRange::PartRange(int64_t fromMicroseconds, int64_t frames, int fps)
    : m_from(fromMicroseconds)
    , m_frames(frames)
    , m_fps(fps)
{
}

PartRange PartRange::fromSeconds(double seconds, int64_t frames, int fps)
{
    return PartRange(int64_t(std::llround(seconds * 1e6)), frames, fps);
}

int64_t PartRange::frameCountFor(double from, double to, int fps)
{
    // The small allowance keeps a span of a whole number of frames from
    // gaining one through rounding. A span that is not a finite number of
    // frames, or an absurd one, is held to what an int64 holds exactly.
    constexpr double kExactFrames = 9007199254740992.0; // 2^53
    const double frames = (to - from) * fps;
    if (!(frames - 1e-6 > 1.0))
        return 1;
    const double whole = std::ceil(frames - 1e-6);
    return whole < kExactFrames ? int64_t(whole) : int64_t(kExactFrames);
}

QString PartRange::tag() const
{
    return QStringLiteral("kalmorix part: from %1 us, %2 frames at %3 frames/s").arg(m_from).arg(m_frames).arg(m_fps);
}

bool PartRange::parse(const QString& text, PartRange* range)
{
    static const QRegularExpression pattern(
        QStringLiteral("^kalmorix part: from ([0-9]{1,16}) us, ([0-9]{1,12}) frames at ([0-9]{1,4}) frames/s$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const int64_t from = match.captured(1).toLongLong();
    const int64_t frames = match.captured(2).toLongLong();
    const int fps = match.captured(3).toInt();
    if (from > kLatestStart || frames < 1 || frames > kMostFrames || fps < 1 || fps > kMostFps)
        return false;
    *range = PartRange(from, frames, fps);
    return true;
}

int64_t PartRange::endMicroseconds() const
{
    return m_from + int64_t(std::llround(double(m_frames) * 1e6 / m_fps));
}

QString PartRange::secondsText(int64_t microseconds)
{
    const bool wholeMillisecond = microseconds % 1000 == 0;
    return QString::number(double(microseconds) / 1e6, 'f', wholeMillisecond ? 3 : 6);
}
