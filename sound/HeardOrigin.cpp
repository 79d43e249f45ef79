// HeardOrigin: the earliest moment the recent reports allow for the stream's
// first frame.
#include "sound/HeardOrigin.h"

#include "sound/Mp3Decoder.h"

void HeardOrigin::observe(int64_t stampNs, int64_t heardIndex)
{
    if (m_count == 0)
        m_first = stampNs;
    m_stamps[m_next] = stampNs;
    // At 44100 Hz, 441 heard frames put the origin 10 ms before the stamp; a report counting too
    // few frames puts it later.
    m_origins[m_next] = static_cast<double>(stampNs) - static_cast<double>(heardIndex) * (1e9 / Mp3Decoder::kRate);
    m_next = (m_next + 1) % kReports;
    if (m_count < kReports)
        ++m_count;
    m_latest = stampNs;
}

bool HeardOrigin::earliest(double* originNs) const
{
    bool found = false;
    for (int k = 0; k < m_count; ++k) {
        // Age is measured from the latest stamp, not from now, so a pause in reports expires
        // nothing.
        if (m_latest - m_stamps[k] > kWindowNs)
            continue;
        // The first match is stored without reading *originNs, which the caller may leave unset.
        if (!found || m_origins[k] < *originNs)
            *originNs = m_origins[k];
        found = true;
    }
    return found;
}
