// Seeking and pausing the playing show with its keys: the clock jumps exactly
// and at once, the sound layer follows, and a paused show draws no frames.
// Runs the real show on the real sound layer (SDL's dummy driver under CTest)
// with our 122 s track.
#include "support/GLTest.h"

#include "show/Gorvak.h"
#include "show/Transport.h"
#include "stage/FrameClock.h"

#include "sound/fsound.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>

#include <cmath>
#include <memory>
#include <utility>

class SeekPauseGLTest : public QObject
{
    Q_OBJECT

private:
    // The heard clock never runs ahead of the sound, and the sound never ahead
    // of the wall clock: SDL's dummy driver plays about 1 % fast and the
    // clock may take a late report at once, a buffer (23 ms) at a time. How
    // far the clock may have run in `seconds` of wall time, however loaded
    // the machine is.
    static double mayRunIn(double seconds) { return seconds * 1.02 + 0.05; }

    // Reads the clock before and after `action`; returns how far it moved and
    // the wall time between the two readings. The clock counts whole
    // milliseconds, and so does the move: the difference of two such readings
    // in seconds can land a rounding step short (12.391 - 7.391 is below 5).
    template <typename Action>
    std::pair<double, double> jump(Action action)
    {
        QElapsedTimer wall;
        wall.start();
        const double before = m_show->currentTime();
        action();
        const double moved = std::round((m_show->currentTime() - before) * 1000.0) / 1000.0;
        return {moved, wall.nsecsElapsed() * 1e-9};
    }

    void press(int key, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(m_show.get(), &event);
    }

    // Waits until the clock reads the same twice `gapMs` apart; returns that reading.
    double waitUntilStill(int gapMs)
    {
        double last = m_show->currentTime();
        for (int i = 0; i < 100; ++i) {
            QTest::qWait(gapMs);
            const double now = m_show->currentTime();
            if (now == last)
                return now;
            last = now;
        }
        return -1.0;
    }

    Transport m_transport;
    std::unique_ptr<Gorvak> m_show;
    // The first reading of the clock, and the wall time from just before the
    // show was made until then.
    double m_firstReading = -1.0;
    double m_firstReadingAfter = 0.0;

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        QVERIFY(FSOUND_Init(44100, 32, 0));
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
        QElapsedTimer wall;
        wall.start();
        m_show = std::make_unique<Gorvak>(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"), 25.0,
                                          &m_transport);
        m_firstReading = m_show->currentTime();
        m_firstReadingAfter = wall.nsecsElapsed() * 1e-9;
        QVERIFY(m_transport.hasMusic());
        // Shown here, so every test below has a window that draws.
        m_show->resize(400, 300);
        m_show->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_show.get()));
    }

    void startsWhereAsked()
    {
        // The sound starts at 25 s, not before, and nothing of what precedes
        // it is heard: the first reading is 25 s plus at most what could be
        // heard since the show was made (the sound starts in its constructor).
        QVERIFY2(m_firstReading >= 25.0 && m_firstReading <= 25.0 + mayRunIn(m_firstReadingAfter),
                 qPrintable(QStringLiteral("%1 after %2 s").arg(m_firstReading).arg(m_firstReadingAfter)));
        // Then on from there, picture included.
        QElapsedTimer wall;
        wall.start();
        const double before = m_show->currentTime();
        QTRY_VERIFY_WITH_TIMEOUT(m_show->currentTime() > before + 0.05, 30000);
        const double now = m_show->currentTime();
        QVERIFY2(now <= before + mayRunIn(wall.nsecsElapsed() * 1e-9), qPrintable(QString::number(now)));
        QTRY_VERIFY_WITH_TIMEOUT(frameTime() > 25.05, 30000);
    }

    void arrowsMoveFiveSeconds()
    {
        // Each jump is the step plus what is heard between the two readings,
        // never smoothed over.
        const auto [forward, forwardWall] = jump([this] { press(Qt::Key_Right); });
        QVERIFY2(forward >= 5.0 && forward <= 5.0 + mayRunIn(forwardWall),
                 qPrintable(QStringLiteral("%1 in %2 s").arg(forward).arg(forwardWall)));
        const auto [back, backWall] = jump([this] { press(Qt::Key_Left); });
        QVERIFY2(back >= -5.0 && back <= -5.0 + mayRunIn(backWall),
                 qPrintable(QStringLiteral("%1 in %2 s").arg(back).arg(backWall)));

        // A seek lands on its target; the clock then runs on, so a later
        // reading is past it by what could be heard meanwhile.
        const auto landsAt = [this](double target, auto seekThere) {
            QElapsedTimer wall;
            wall.start();
            seekThere();
            const double now = m_show->currentTime();
            const bool landed = now >= target && now <= target + mayRunIn(wall.nsecsElapsed() * 1e-9);
            if (!landed)
                qWarning("aimed at %g, read %g", target, now);
            return landed;
        };
        QVERIFY(landsAt(2.0, [this] { m_transport.seek(2.0); }));
        QVERIFY(landsAt(0.0, [this] { press(Qt::Key_Left); }));
        QVERIFY(landsAt(30.0, [this] { m_transport.seek(30.0); }));
    }

    void spacePausesPictureAndSound()
    {
        QSignalSpy frames(m_show.get(), &QOpenGLWidget::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 30000);

        const double atPause = m_show->currentTime();
        press(Qt::Key_Space);
        QVERIFY(m_transport.isPaused());
        QVERIFY(m_show->isFrozen());
        QCOMPARE(int(FSOUND_GetPaused(0)), 1);
        // The sound stops after what the output had queued (a buffer or two,
        // however late the reports come); then the clock stands and no frame
        // is drawn.
        const double held = waitUntilStill(300);
        QVERIFY2(held >= atPause && held - atPause < 0.5, qPrintable(QStringLiteral("%1 -> %2").arg(atPause).arg(held)));
        frames.clear();
        QTest::qWait(300);
        QCOMPARE(m_show->currentTime(), held);
        QCOMPARE(frames.count(), 0);

        // A held-down Space repeats: that does not resume.
        press(Qt::Key_Space, true);
        QVERIFY(m_transport.isPaused());

        // Seeking while paused moves the clock and draws that one moment.
        const double moved = jump([this] { press(Qt::Key_Right); }).first;
        QCOMPARE(moved, 5.0);
        // The clock counts whole milliseconds, so held + 5 s may differ from
        // it in the last bit: an exact wait would run to its timeout.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(frameTime() - (held + 5.0)) < 1e-9, 30000);
        QTest::qWait(200);
        QCOMPARE(m_show->currentTime(), held + 5.0);
        QVERIFY(frames.count() <= 2);

        press(Qt::Key_Space);
        QVERIFY(!m_transport.isPaused());
        QVERIFY(!m_show->isFrozen());
        QCOMPARE(int(FSOUND_GetPaused(0)), 0);
        frames.clear();
        QTRY_VERIFY_WITH_TIMEOUT(m_show->currentTime() > held + 5.1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 30000);
    }

    void otherKeysStillReachTheStage()
    {
        const Qt::WindowStates before = m_show->windowState();
        QKeyEvent altReturn(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
        QApplication::sendEvent(m_show.get(), &altReturn);
        QCOMPARE(m_show->windowState(), before ^ Qt::WindowFullScreen);
    }

    void cleanupTestCase()
    {
        m_show.reset();
    }
};

KALMORIX_GL_TEST_MAIN(SeekPauseGLTest)
#include "SeekPauseGLTest.moc"
