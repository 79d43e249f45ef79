/*
 * Keeps one status line on standard error, redrawn in place from a clock that starts with the
 * object. update() limits how often it is drawn, and clear() wipes it only if it is showing.
 */
#include "export/ProgressLine.h"

#include <cstdio>

ProgressLine::ProgressLine(int64_t total, bool enabled)
    : m_total(total)
    , m_enabled(enabled)
{
    m_clock.start();
}

// 300 of 3000 frames in 10 s make 30 frames/s; the other 2700 need 90 s, shown as "1:30".
QString ProgressLine::text(int64_t done, int64_t total, double seconds)
{
    const double rate = seconds > 0.0 ? double(done) / seconds : 0.0;
    QString left = QStringLiteral("--:--");
    if (rate > 0.0) {
        const int64_t remaining = int64_t(double(total - done) / rate + 0.5);
        left = QStringLiteral("%1:%2").arg(remaining / 60).arg(remaining % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("frame %1/%2, %3 frames/s, %4 left")
        .arg(done)
        .arg(total)
        .arg(rate, 0, 'f', 1)
        .arg(left);
}

void ProgressLine::update(int64_t done)
{
    if (!m_enabled)
        return;
    const qint64 now = m_clock.elapsed();
    // The last frame is drawn however recent the previous redraw.
    if (now - m_lastDrawn < 250 && done < m_total)
        return;
    m_lastDrawn = now;
    // \r and erase-to-end keep it one line however its length changes.
    std::fprintf(stderr, "\r%s\033[K", qPrintable(text(done, m_total, now / 1000.0)));
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}
