// The transport following the synchronised clock (--sync), on the real sound
// layer (SDL's dummy driver under CTest): the music put at the clock's
// moment, a step of the wall clock followed, a show that has not begun held
// on its first moment until the clock reaches it, and the users' pauses and
// moves refused. The wall clock is the test's, through the clock's seam; the
// monotonic clock is the machine's, so the music and the clock run together.
#include "show/SyncClock.h"
#include "show/SyncFollower.h"
#include "show/Transport.h"

#include "sound/fsound.h"

#include <QTest>

#include <cmath>

class SyncFollowerTest : public QObject
{
    Q_OBJECT

private:
    // The wall clock is the monotonic clock plus m_offset.
    double m_offset = 0.0;
    const SyncClock::ReadClock m_machine = SyncClock::systemClock();

    SyncClock::ReadClock testClock()
    {
        return [this] {
            const double monotonic = m_machine().monotonic;
            return SyncClock::Reading{monotonic + m_offset, monotonic};
        };
    }
    double wallNow() const { return m_machine().monotonic + m_offset; }

    static QString music()
    {
        return qEnvironmentVariable("KALMORIX_SOURCE_DIR")
            + QStringLiteral("/tests/sound/fixtures/steps-10s-44100-stereo.mp3");
    }

    // The heard position against the clock's moment, in seconds.
    static double error(const Transport& transport, SyncClock& clock)
    {
        return transport.position() - clock.now().showTime;
    }

private slots:
    void initTestCase() { QVERIFY(FSOUND_Init(44100, 32, 0)); }

    void followsAStepOfTheClock()
    {
        Transport transport;
        QString problem;
        QVERIFY2(transport.open(music(), 0.0, &problem), qPrintable(problem));
        QVERIFY(transport.length() > 9.0);
        // The show's moment is 2 s into a pass now.
        const double epoch = 1799085600.0;
        m_offset = epoch + 10.0 * transport.length() + 2.0 - m_machine().monotonic;
        SyncFollower follower(&transport, SyncClock(epoch, transport.length(), true, testClock()));
        follower.follow();
        SyncClock probe(epoch, transport.length(), true, testClock());
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(error(transport, probe)) < 0.15, 3000);
        QVERIFY(transport.position() > 1.5 && transport.position() < 4.0);

        // The users' moves and pauses do nothing.
        QVERIFY(transport.followsClock());
        transport.setPaused(true);
        QVERIFY(!transport.isPaused());
        const double before = transport.position();
        transport.seek(before + 3.0);
        QVERIFY(std::fabs(transport.position() - before) < 0.5);

        // The wall clock steps 4 s forward: the music follows.
        const int corrections = follower.corrections();
        m_offset += 4.0;
        QVERIFY(std::fabs(error(transport, probe)) > 3.0);
        QTRY_VERIFY_WITH_TIMEOUT(follower.corrections() > corrections, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(error(transport, probe)) < 0.15, 2000);
        QVERIFY2(transport.position() > 5.5, qPrintable(QString::number(transport.position())));
    }

    // Looping, the next pass begins at the place the follower gives (where
    // the clock is), not at 0: the time the end took to be heard is not
    // added to every pass.
    void startsOverAtThePlaceGiven()
    {
        Transport transport;
        transport.setLooping(true);
        transport.setStartOverPlace([] { return 6.0; });
        QString problem;
        QVERIFY2(transport.open(music(), 0.0, &problem), qPrintable(problem));
        transport.seek(transport.length() - 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(transport.startOvers() == 1, 5000);
        QVERIFY2(transport.position() >= 6.0 && transport.position() < 7.0,
                 qPrintable(QString::number(transport.position())));
    }

    void waitsForTheStart()
    {
        Transport transport;
        QString problem;
        QVERIFY2(transport.open(music(), 0.0, &problem), qPrintable(problem));
        m_offset = 1799085600.0 - m_machine().monotonic;
        // The show starts 1.5 s from now.
        const double epoch = wallNow() + 1.5;
        SyncFollower follower(&transport, SyncClock(epoch, transport.length(), false, testClock()));
        follower.follow();
        QVERIFY(transport.isPaused());
        QCOMPARE(transport.positionMs(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(transport.isPlaying(), 5000);
        QVERIFY(wallNow() >= epoch);
        SyncClock probe(epoch, transport.length(), false, testClock());
        QTRY_VERIFY_WITH_TIMEOUT(transport.position() > 0.3 && std::fabs(error(transport, probe)) < 0.15, 3000);
    }
};

QTEST_GUILESS_MAIN(SyncFollowerTest)
#include "SyncFollowerTest.moc"
