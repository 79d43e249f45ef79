// The line an export keeps up to date on a terminal: frames done, frames per
// second and the time left. Nothing is written when standard error is not a
// terminal, so logs and pipes get only the summary.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>

class ProgressLine
{
public:
    ProgressLine(int64_t total, bool enabled);

    // After each frame; redraws at most a few times a second.
    void update(int64_t done);
    // Removes the line before anything else is written.
    void clear();

    double elapsedSeconds() const { return m_clock.elapsed() / 1000.0; }

    // The text for `done` of `total` frames after `seconds`.
    static QString text(int64_t done, int64_t total, double seconds);

private:
    int64_t m_total = 0;
    bool m_enabled = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_lastDrawn = -1000;
};
