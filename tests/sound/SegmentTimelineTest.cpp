// The server stream's frames mapped to the played stream's: steps written
// and marked (play, seek, pause, a stream running short), then the position
// heard at a server frame, against the numbers worked out by hand.
#include "sound/SegmentTimeline.h"

#include <QtTest>

#include <vector>

namespace {

// One thing the output does: mark a change at a server frame, or write frames.
struct Step
{
    enum Kind { Mark, Write };
    Kind kind = Write;
    int64_t index = 0;
    int64_t frame = 0;
    bool advancing = true;
    bool jump = false;
};

Step play(int64_t index, int64_t frame)
{
    return {Step::Mark, index, frame, true, true};
}
Step pause(int64_t index, int64_t frame)
{
    return {Step::Mark, index, frame, false, false};
}
Step resume(int64_t index, int64_t frame)
{
    return {Step::Mark, index, frame, true, false};
}
Step write(int64_t frames)
{
    return {Step::Write, frames, 0, true, false};
}

SegmentTimeline::Flow flow(bool advancing)
{
    return advancing ? SegmentTimeline::Flow::Advancing : SegmentTimeline::Flow::Standing;
}
SegmentTimeline::Cut cut(bool jump)
{
    return jump ? SegmentTimeline::Cut::Jump : SegmentTimeline::Cut::Continue;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Step>)

class SegmentTimelineTest : public QObject
{
    Q_OBJECT

private slots:
    void positionHeard_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<qint64>("heardIndex");
        QTest::addColumn<qint64>("heard");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("advancing");
        QTest::addColumn<bool>("inGap");

        const std::vector<Step> played = {play(0, 0), write(1000)};
        QTest::newRow("playing") << played << qint64(400) << qint64(400) << qint64(1000) << true << false;
        QTest::newRow("heard reaches what is written") << played << qint64(1200) << qint64(1000) << qint64(1000)
                                                       << true << false;
        QTest::newRow("from a start point") << std::vector<Step>{play(0, 44100), write(500)} << qint64(100)
                                            << qint64(44200) << qint64(44600) << true << false;

        const std::vector<Step> paused = {play(0, 0), write(500), pause(500, 500), write(300)};
        QTest::newRow("before the pause is heard") << paused << qint64(450) << qint64(450) << qint64(500) << true
                                                   << true;
        QTest::newRow("paused: silence standing") << paused << qint64(700) << qint64(500) << qint64(500) << false
                                                  << true;
        std::vector<Step> resumed = paused;
        resumed.push_back(resume(800, 500));
        resumed.push_back(write(200));
        QTest::newRow("resumed") << resumed << qint64(900) << qint64(600) << qint64(700) << true << false;

        // A seek at server frame 1000 to stream frame 5000: what was queued
        // for the old position still plays and counts down to the jump.
        const std::vector<Step> seeked = {play(0, 0), write(1000), play(1000, 5000), write(500)};
        QTest::newRow("old frames count down to a seek") << seeked << qint64(900) << qint64(4900) << qint64(5500)
                                                         << true << false;
        QTest::newRow("after a seek") << seeked << qint64(1200) << qint64(5200) << qint64(5500) << true << false;

        // The ring ran short at 300; 200 frames of silence; then frames again.
        const std::vector<Step> gap = {play(0, 0), write(300), pause(300, 300), write(200), resume(500, 300),
                                       write(200)};
        QTest::newRow("short ring: standing") << gap << qint64(400) << qint64(300) << qint64(300) << false << false;
        QTest::newRow("short ring: going on") << gap << qint64(550) << qint64(350) << qint64(500) << true << false;

        // Nothing written between two marks: the second replaces the first.
        QTest::newRow("a mark at the same frame replaces")
            << std::vector<Step>{play(0, 0), play(0, 100), write(100)} << qint64(50) << qint64(150) << qint64(200)
            << true << false;
    }

    void positionHeard()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(qint64, heardIndex);
        QFETCH(qint64, heard);
        QFETCH(qint64, cap);
        QFETCH(bool, advancing);
        QFETCH(bool, inGap);
        SegmentTimeline timeline;
        QVERIFY(timeline.isEmpty() && timeline.inGap());
        for (const Step& step : steps) {
            if (step.kind == Step::Mark)
                timeline.mark(step.index, step.frame, flow(step.advancing), cut(step.jump));
            else
                timeline.wrote(step.index);
        }
        const SegmentTimeline::Position position = timeline.at(heardIndex);
        QCOMPARE(position.heard, heard);
        QCOMPARE(position.cap, cap);
        QCOMPARE(position.advancing, advancing);
        QCOMPARE(timeline.inGap(), inGap);
    }

    // A stream played faster or slower to stay on a clock: its frames heard
    // and written count by the rate of each mark, from the fraction it
    // started at.
    void ratesScaleTheFramesHeard()
    {
        SegmentTimeline timeline;
        timeline.mark(0, 1000.5, SegmentTimeline::Flow::Advancing, SegmentTimeline::Cut::Jump, 1.001);
        timeline.wrote(10000);
        timeline.mark(10000, 1000.5 + 10010.0, SegmentTimeline::Flow::Advancing, SegmentTimeline::Cut::Continue, 0.999);
        QCOMPARE(timeline.rate(), 0.999);
        timeline.wrote(10000);
        // 1000.5 + 5000 x 1.001 = 6005.5
        QCOMPARE(timeline.at(5000).heard, qint64(6005));
        QCOMPARE(timeline.at(5000).cap, qint64(11010));
        // 11010.5 + 5000 x 0.999 = 16005.5; written to 11010.5 + 9990
        QCOMPARE(timeline.at(15000).heard, qint64(16005));
        QCOMPARE(timeline.at(15000).cap, qint64(21000));
    }

    // More marks than are kept: the oldest go, but never the latest jump,
    // from which every position is counted.
    void keepsTheLatestJump()
    {
        SegmentTimeline timeline;
        timeline.mark(0, 1000, SegmentTimeline::Flow::Advancing, SegmentTimeline::Cut::Jump);
        for (int i = 1; i <= 2 * SegmentTimeline::kSegments; ++i) {
            timeline.wrote(10);
            timeline.mark(timeline.written(), 1000 + 10 * i, flow(i % 2 == 0), SegmentTimeline::Cut::Continue);
        }
        timeline.wrote(10);
        // Before the jump: counted down to it.
        QCOMPARE(timeline.at(-5).heard, qint64(995));
        // The last mark (i = n, advancing, at 10 n): 1000 + 10 n + 5.
        const qint64 n = 2 * SegmentTimeline::kSegments;
        const SegmentTimeline::Position last = timeline.at(10 * n + 5);
        QCOMPARE(last.heard, 1000 + 10 * n + 5);
        QCOMPARE(last.cap, 1000 + 10 * n + 10);
        QVERIFY(last.advancing);

        timeline.reset();
        QVERIFY(timeline.isEmpty());
        QCOMPARE(timeline.written(), qint64(0));
    }
};

QTEST_APPLESS_MAIN(SegmentTimelineTest)
#include "SegmentTimelineTest.moc"
