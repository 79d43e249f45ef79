// HeardClock's rules on synthetic timing reports, times in milliseconds:
// latency subtracted, never backwards, latency changes, underrun, pause, the
// end of the stream, a seek, and the smoothing of a jittery callback clock.
#include "sound/HeardClock.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

int64_t frames(double ms)
{
    return int64_t(std::llround(ms * kRate / 1000.0));
}

int64_t ns(double ms)
{
    return int64_t(std::llround(ms * 1e6));
}

struct Event
{
    enum Kind { Report, Query, Jump, End };
    Kind kind = Query;
    double atMs = 0.0;
    // Report: written, delay, cap, running. Query: expected position. Jump/End: the frame.
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    bool running = true;
};

Event report(double at, double written, double delay, double cap, bool running = true)
{
    return {Event::Report, at, written, delay, cap, running};
}
Event query(double at, double expected)
{
    return {Event::Query, at, expected, 0.0, 0.0, true};
}
Event jump(double to)
{
    return {Event::Jump, 0.0, to, 0.0, 0.0, true};
}
Event end(double at)
{
    return {Event::End, 0.0, at, 0.0, 0.0, true};
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Event>)

class HeardClockTest : public QObject
{
    Q_OBJECT

private slots:
    void followsReports_data();
    void followsReports();
    void smoothsCallbackJitter_data();
    void smoothsCallbackJitter();
};

void HeardClockTest::followsReports_data()
{
    QTest::addColumn<std::vector<Event>>("events");

    QTest::newRow("latency subtracted")
        << std::vector<Event>{report(0, 300, 200, 300), query(0, 100), query(50, 150), query(100, 200)};
    // A report 7 ms late (the staircase of callbacks) is steered towards by
    // 2 % of the elapsed time, never jumped back to.
    QTest::newRow("late report steers, never back")
        << std::vector<Event>{report(0, 46, 23, 46), query(0, 23), query(20, 43), report(20, 69, 46, 69),
                              query(30, 52.8), query(40, 62.6)};
    // The server stops reading (an underrun): the clock stops where the sound
    // stops, and resumes from there when data plays again, without a skip.
    QTest::newRow("underrun stops and resumes")
        << std::vector<Event>{report(0, 100, 100, 100), query(50, 50), query(100, 100), query(180, 100),
                              report(200, 160, 60, 160), query(200, 100), query(230, 130), query(260, 160),
                              query(300, 160)};
    // The server took less than was written, and stopped reading.
    QTest::newRow("cap below written")
        << std::vector<Event>{report(0, 500, 100, 450), query(0, 400), query(40, 440), query(80, 450)};
    // A sink switch: the latency grows by 100 ms. The position holds until
    // the sound catches up instead of jumping back.
    QTest::newRow("latency grows, held")
        << std::vector<Event>{report(0, 1000, 100, 1000), query(0, 900), query(20, 920), report(20, 1020, 220, 1020),
                              query(20, 920), query(60, 920), query(120, 920), query(140, 920), query(160, 940)};
    // The latency shrinks by 100 ms: forwards at once.
    QTest::newRow("latency shrinks, forward")
        << std::vector<Event>{report(0, 1000, 200, 1000), query(0, 800), report(10, 1000, 100, 1000), query(10, 900),
                              query(20, 910)};
    // Small latency changes are steered in, never back.
    QTest::newRow("latency grows 10 ms, steered")
        << std::vector<Event>{report(0, 1000, 100, 1000), query(0, 900), report(0, 1000, 110, 1000), query(100, 998),
                              query(200, 1000)};
    QTest::newRow("paused holds")
        << std::vector<Event>{report(0, 500, 0, 500, false), query(0, 500), query(300, 500),
                              report(300, 530, 30, 530), query(300, 500), query(320, 520)};
    // The end: at the very end of the stream the position stops at its length,
    // neither past it nor pulled back.
    QTest::newRow("end of stream")
        << std::vector<Event>{end(1000), report(0, 1000, 50, 1000), query(0, 950), query(45, 995), query(60, 1000),
                              query(300, 1000)};
    QTest::newRow("end shorter than written")
        << std::vector<Event>{report(0, 1000, 80, 1000), query(0, 920), end(950), query(20, 940), query(40, 950),
                              query(100, 950)};
    // The latency shrinks by 30 ms just before the end: the smoothing trails
    // the sound, but once the last frame is heard the position is the end.
    QTest::newRow("end heard while steering")
        << std::vector<Event>{end(1000), report(0, 1000, 100, 1000), query(0, 900), report(0, 1000, 70, 1000),
                              query(50, 951), query(69, 970.4), query(70, 1000), query(300, 1000)};
    // A seek: the new position at once, then the new output's reports.
    QTest::newRow("seek back")
        << std::vector<Event>{report(0, 1100, 100, 1100), query(0, 1000), query(10, 1010), jump(300),
                              report(10, 300, 0, 300, false), query(10, 300), query(50, 300),
                              report(60, 323, 23, 323), query(60, 300), query(70, 310)};
    QTest::newRow("seek forward, output late")
        << std::vector<Event>{report(0, 1100, 100, 1100), query(0, 1000), jump(3000), report(0, 3000, 0, 3000, false),
                              query(1, 3000), report(40, 3060, 60, 3060), query(40, 3000), query(60, 3020)};
}

void HeardClockTest::followsReports()
{
    QFETCH(std::vector<Event>, events);
    HeardClock clock(kRate);
    TimingReport current;
    double previous = -1.0;
    int queries = 0;
    for (const Event& event : events) {
        switch (event.kind) {
        case Event::Report:
            current.stampNs = ns(event.atMs);
            current.writtenFrames = frames(event.a);
            current.delayFrames = frames(event.b);
            current.capFrames = frames(event.c);
            current.running = event.running;
            break;
        case Event::Jump:
            clock.jumpTo(frames(event.a));
            previous = -1.0;
            break;
        case Event::End:
            clock.setEnd(frames(event.a));
            break;
        case Event::Query: {
            const double position = clock.position(current, ns(event.atMs)) * 1000.0 / kRate;
            ++queries;
            QVERIFY2(std::fabs(position - event.a) < 0.1,
                     qPrintable(QString("at %1 ms: %2, expected %3").arg(event.atMs).arg(position).arg(event.a)));
            QVERIFY2(position >= previous, qPrintable(QString("at %1 ms: back from %2 to %3")
                                                          .arg(event.atMs).arg(previous).arg(position)));
            previous = position;
            break;
        }
        }
    }
    QVERIFY(queries > 0);
}

void HeardClockTest::smoothsCallbackJitter_data()
{
    QTest::addColumn<double>("periodMs");
    QTest::addColumn<double>("jitterMs");
    QTest::addColumn<double>("latencyMs");
    QTest::newRow("SDL, 23 ms callbacks, 3 ms jitter") << 1024 * 1000.0 / kRate << 3.0 << 0.0;
    QTest::newRow("server, 10 ms reports, 2 ms jitter, 60 ms latency") << 10.0 << 2.0 << 60.0;
    QTest::newRow("server, 10 ms reports, 2 ms jitter, 200 ms latency") << 10.0 << 2.0 << 200.0;
}

// Reports come late by a pseudo-random amount and carry the truth of their
// own (late) moment; the position read every millisecond must stay on the
// truth within a few ms, never step back, and step by the elapsed time
// within 1 ms in 99 % of the reads.
void HeardClockTest::smoothsCallbackJitter()
{
    QFETCH(double, periodMs);
    QFETCH(double, jitterMs);
    QFETCH(double, latencyMs);
    HeardClock clock(kRate);
    TimingReport current;
    uint32_t seed = 12345;
    auto jitter = [&] {
        seed = seed * 1664525u + 1013904223u;
        return jitterMs * double(seed >> 8) / double(1u << 24);
    };
    double nextReport = 0.0;
    double previous = -1.0;
    double worstOff = 0.0;
    std::vector<double> stepErrors;
    for (int t = 0; t <= 10000; ++t) {
        while (nextReport <= t) {
            const double at = nextReport + jitter();
            const double heard = std::max(0.0, at - latencyMs);
            current.stampNs = ns(at);
            current.writtenFrames = frames(heard + latencyMs + periodMs);
            current.delayFrames = frames(latencyMs + periodMs);
            current.capFrames = current.writtenFrames;
            current.running = at >= latencyMs;
            nextReport += periodMs;
        }
        const double position = clock.position(current, ns(t)) * 1000.0 / kRate;
        QVERIFY2(position >= previous, qPrintable(QString("at %1 ms: back from %2 to %3").arg(t).arg(previous).arg(position)));
        if (t > 500) {
            worstOff = std::max(worstOff, std::fabs(position - (t - latencyMs)));
            stepErrors.push_back(std::fabs(position - previous - 1.0));
        }
        previous = position;
    }
    std::sort(stepErrors.begin(), stepErrors.end());
    const double p99 = stepErrors[stepErrors.size() * 99 / 100];
    qInfo("worst distance from the truth %.2f ms, p99 step error %.3f ms", worstOff, p99);
    QVERIFY2(worstOff < jitterMs + 2.0, qPrintable(QString::number(worstOff)));
    QVERIFY2(p99 < 1.0, qPrintable(QString::number(p99)));
}

QTEST_GUILESS_MAIN(HeardClockTest)
#include "HeardClockTest.moc"
