// Watches a QOpenGLWidget's buffer swaps for the floor benchmark: prints the
// monotonic time of the first swap, then, after a settling second, the median
// time between swaps over a measuring window, and quits the application.
#pragma once

#include <QCoreApplication>
#include <QOpenGLWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

class SwapProbe
{
public:
    static long long monotonicNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000000000LL + ts.tv_nsec;
    }

    // A named moment of start-up, for the driver's phase table.
    static void mark(const char* name)
    {
        std::printf("mark %s %lld\n", name, monotonicNs());
    }

    // measureSeconds 0: quit right after the first swap.
    SwapProbe(QOpenGLWidget* widget, double measureSeconds)
        : m_measureNs(static_cast<long long>(measureSeconds * 1e9))
    {
        QObject::connect(widget, &QOpenGLWidget::frameSwapped, widget, [this] { swapped(); });
    }

    // Monotonic time of the first swap, 0 before it.
    long long firstSwapNs() const { return m_firstNs; }

private:
    void swapped()
    {
        const long long now = monotonicNs();
        if (m_firstNs == 0) {
            m_firstNs = now;
            std::printf("first_swap_ns %lld\n", now);
            std::fflush(stdout);
            if (m_measureNs == 0)
                QCoreApplication::quit();
            return;
        }
        // The first second after start-up is left out: llvmpipe still compiles
        // its state variants and the window manager settles.
        if (now - m_firstNs < 1000000000LL)
            return;
        if (m_lastNs != 0)
            m_intervals.push_back(double(now - m_lastNs) * 1e-6);
        m_lastNs = now;
        if (now - m_firstNs >= 1000000000LL + m_measureNs && !m_done) {
            m_done = true;
            std::sort(m_intervals.begin(), m_intervals.end());
            const double median = m_intervals.empty() ? 0.0 : m_intervals[m_intervals.size() / 2];
            std::printf("frame_ms %.3f frames %zu\n", median, m_intervals.size());
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    }

    long long m_measureNs = 0;
    long long m_firstNs = 0;
    long long m_lastNs = 0;
    bool m_done = false;
    std::vector<double> m_intervals;
};
