// The show's time read from the synchronised clock (--sync): the pure
// mapping from clock time to the show's moment, looping and once through,
// and a step of the wall clock noticed through the clock's seam.
#include "show/SyncClock.h"

#include <QTest>

Q_DECLARE_METATYPE(SyncClock::Phase)

class SyncClockTest : public QObject
{
    Q_OBJECT

private slots:
    void moments_data()
    {
        QTest::addColumn<double>("realtime");
        QTest::addColumn<double>("epoch");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<SyncClock::Phase>("phase");
        QTest::addColumn<double>("showTime");
        QTest::addColumn<double>("untilStart");
        // A 100 s show throughout.
        using P = SyncClock::Phase;
        QTest::newRow("loop, at the epoch") << 1000.0 << 1000.0 << true << P::During << 0.0 << 0.0;
        QTest::newRow("loop, into the first pass") << 1012.5 << 1000.0 << true << P::During << 12.5 << 0.0;
        QTest::newRow("loop, a later pass") << 1312.5 << 1000.0 << true << P::During << 12.5 << 0.0;
        QTest::newRow("loop, before the epoch") << 987.5 << 1000.0 << true << P::During << 87.5 << 0.0;
        QTest::newRow("loop, a pass's end is the next start") << 1200.0 << 1000.0 << true << P::During << 0.0 << 0.0;
        QTest::newRow("loop, epoch 0, a clock of today")
            << 1799085612.25 << 0.0 << true << P::During << std::fmod(1799085612.25, 100.0) << 0.0;
        QTest::newRow("once, before") << 990.0 << 1000.0 << false << P::Before << 0.0 << 10.0;
        QTest::newRow("once, at the start") << 1000.0 << 1000.0 << false << P::During << 0.0 << 0.0;
        QTest::newRow("once, during") << 1099.5 << 1000.0 << false << P::During << 99.5 << 0.0;
        QTest::newRow("once, at the end") << 1100.0 << 1000.0 << false << P::After << 100.0 << 0.0;
        QTest::newRow("once, long after") << 5000.0 << 1000.0 << false << P::After << 100.0 << 0.0;
    }

    void moments()
    {
        QFETCH(double, realtime);
        QFETCH(double, epoch);
        QFETCH(bool, loop);
        QFETCH(SyncClock::Phase, phase);
        QFETCH(double, showTime);
        QFETCH(double, untilStart);
        const SyncClock::Moment moment = SyncClock::moment(realtime, epoch, 100.0, loop);
        QCOMPARE(moment.phase, phase);
        // Microseconds: the figures at today's clock carry about 0.2 us.
        QVERIFY2(std::fabs(moment.showTime - showTime) < 1e-6, qPrintable(QString::number(moment.showTime, 'f', 9)));
        QVERIFY2(std::fabs(moment.untilStart - untilStart) < 1e-6, qPrintable(QString::number(moment.untilStart)));
    }

    // Two copies started at different times with the same epoch are at the
    // same moment whenever they read the clock.
    void copiesAgreeWhenEverTheyStart()
    {
        double now = 1799085600.0;
        const SyncClock::ReadClock read = [&now] { return SyncClock::Reading{now, now - 1799000000.0}; };
        SyncClock first(0.0, 73.5, true, read);
        now += 1234.567;
        SyncClock second(0.0, 73.5, true, read);
        QCOMPARE(first.now().showTime, second.now().showTime);
    }

    // A slew (the offset between the clocks creeping) is no step; a jump of
    // the wall clock against the monotonic one is, in either direction.
    void stepsAreNoticed_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("offsetMove");
        QTest::addColumn<bool>("stepped");
        QTest::newRow("no change") << 0.25 << 0.0 << false;
        QTest::newRow("a slew at 500 ppm") << 0.25 << 0.000125 << false;
        QTest::newRow("a slew over a long gap") << 60.0 << 0.03 << false;
        QTest::newRow("a step forward") << 0.25 << 0.1 << true;
        QTest::newRow("a step back") << 0.25 << -3.0 << true;
        QTest::newRow("a small step") << 0.25 << 0.01 << true;
    }

    void stepsAreNoticed()
    {
        QFETCH(double, elapsed);
        QFETCH(double, offsetMove);
        QFETCH(bool, stepped);
        double monotonic = 500.0;
        double offset = 1799085600.0;
        SyncClock clock(0.0, 100.0, true, [&] { return SyncClock::Reading{monotonic + offset, monotonic}; });
        clock.now();
        QVERIFY(!clock.stepped());
        monotonic += elapsed;
        offset += offsetMove;
        clock.now();
        QCOMPARE(clock.stepped(), stepped);
        if (stepped)
            QVERIFY2(std::fabs(clock.lastStep() - offsetMove) < 1e-6, qPrintable(QString::number(clock.lastStep())));
        // Said once: the next reading is steady again.
        monotonic += 0.25;
        clock.now();
        QVERIFY(!clock.stepped());
    }

    void utcText()
    {
        QCOMPARE(SyncClock::utcText(0.0), std::string("1970-01-01T00:00:00Z"));
        QCOMPARE(SyncClock::utcText(1799085600.75), std::string("2027-01-04T18:00:00Z"));
    }
};

QTEST_APPLESS_MAIN(SyncClockTest)
#include "SyncClockTest.moc"
