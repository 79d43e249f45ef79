// When a server stream's first frame was heard, were every frame since
// played at the nominal rate: by each timing report, its time stamp minus
// the frames heard then. On PipeWire a report taken late in a graph cycle
// counts the block being heard as not heard yet (see ReadQuantum), so it
// sees that moment late by up to a cycle, never early: the earliest of the
// last half second's reports is the truest. The output places music on a
// clock by it; one report's scatter (milliseconds) would be the music's.
//
// The output's thread owns it; nothing is allocated.
#pragma once

#include <cstdint>

class HeardOrigin
{
public:
    static constexpr int kReports = 64;
    static constexpr int64_t kWindowNs = 500'000'000;

    // A new server stream (or a move to another sink): nothing known.
    void reset() { m_count = 0; }
    // A report: at steady time `stampNs` the stream's frame `heardIndex`
    // was being heard, the stream playing.
    void observe(int64_t stampNs, int64_t heardIndex);
    // The earliest origin among the reports of the last half second before
    // the latest one; false before the first.
    bool earliest(double* originNs) const;
    // The reports span the half second: the earliest is worth its name.
    bool settled() const { return m_count > 0 && m_latest - m_first >= kWindowNs; }

private:
    int64_t m_stamps[kReports] = {};
    double m_origins[kReports] = {};
    int m_count = 0;
    int m_next = 0;
    int64_t m_latest = 0;
    int64_t m_first = 0;
};
