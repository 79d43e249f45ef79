// SegmentTimeline: the marks of a server stream and the stream frame heard at
// one of its frames.
#include "sound/SegmentTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void SegmentTimeline::reset()
{
    m_count = 0;
    m_written = 0;
}

// A mark at the same index as the newest one overwrites it, so no segment has zero length. Indices
// must not go backwards, because at() stops walking at the first later mark.
void SegmentTimeline::mark(int64_t index, double frame, Flow flow, Cut cut, double rate)
{
    const bool advancing = flow == Flow::Advancing;
    const bool jump = cut == Cut::Jump;
    if (m_count > 0 && m_segments[m_count - 1].index == index) {
        Segment& last = m_segments[m_count - 1];
        last.frame = frame;
        last.rate = rate;
        last.advancing = advancing;
        // A jump stays set when a plain mark replaces it, or at() would fall back to an older
        // jump.
        last.jump = last.jump || jump;
        return;
    }
    if (m_count == kSegments) {
        // Drop the oldest, keeping the latest jump.
        int keep = 0;
        for (int k = 0; k < m_count; ++k)
            if (m_segments[k].jump)
                keep = k;
        // With the latest jump at slot 0, or no jump, slot 1 goes instead, since at() starts from
        // slot 0 then.
        const int drop = keep > 0 ? 0 : 1;
        std::memmove(&m_segments[drop], &m_segments[drop + 1], sizeof(Segment) * (kSegments - drop - 1));
        --m_count;
    }
    m_segments[m_count++] = Segment{index, frame, rate, advancing, jump};
}

// A segment ends where the next mark begins, the newest one at m_written. From frame 100 at rate
// 1.001, 441 indices on gives 541.441.
double SegmentTimeline::runEnd(int k) const
{
    const Segment& segment = m_segments[k];
    if (!segment.advancing)
        return segment.frame;
    const int64_t next = k + 1 < m_count ? m_segments[k + 1].index : m_written;
    return segment.frame + static_cast<double>(next - segment.index) * segment.rate;
}

SegmentTimeline::Position SegmentTimeline::at(int64_t heardIndex) const
{
    int jump = 0;
    for (int k = 0; k < m_count; ++k)
        if (m_segments[k].jump)
            jump = k;
    Position position;
    // With the jump at index 1000 and frame 5000, heard index 900 gives 4900.
    if (heardIndex < m_segments[jump].index) {
        // Frames for an earlier position are still playing: count down to
        // the jump.
        position.heard = static_cast<int64_t>(std::floor(m_segments[jump].frame)) - (m_segments[jump].index - heardIndex);
        position.cap = static_cast<int64_t>(std::floor(runEnd(jump)));
        position.advancing = true;
        return position;
    }
    int k = jump;
    while (k + 1 < m_count && m_segments[k + 1].index <= heardIndex)
        ++k;
    const Segment& segment = m_segments[k];
    position.advancing = segment.advancing;
    const double cap = runEnd(k);
    const double heard = segment.frame
        + (segment.advancing ? static_cast<double>(heardIndex - segment.index) * segment.rate : 0.0);
    position.cap = static_cast<int64_t>(std::floor(cap));
    // Capping keeps a heard index past m_written from naming a frame not yet written.
    position.heard = static_cast<int64_t>(std::floor(std::min(heard, cap)));
    return position;
}
