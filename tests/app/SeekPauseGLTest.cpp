// Seeking and pausing the playing show with its keys: the clock jumps exactly
// and at once, the sound layer follows, and a paused show draws no frames.
// Runs the real show on the real sound layer (SDL's dummy driver under CTest)
// with our 122 s track.
#include "support/GLTest.h"

#include "app/Gorvak.h"
#include "stage/FrameClock.h"

#include "sound/fsound.h"

#include <QKeyEvent>
#include <QSignalSpy>

#include <cmath>
#include <memory>

class SeekPauseGLTest : public QObject
{
    Q_OBJECT

private:
    // Reads the clock before and after `action` and returns how far it moved.
    template <typename Action>
    double jump(Action action)
    {
        const double before = m_show->currentTime();
        action();
        return m_show->currentTime() - before;
    }

    void press(int key, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(m_show.get(), &event);
    }

    std::unique_ptr<Gorvak> m_show;

private slots:
    void initTestCase()
    {
        QVERIFY(FSOUND_Init(44100, 32, 0));
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
        m_show = std::make_unique<Gorvak>(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"), 25.0);
        QVERIFY(m_show->stream());
    }

    void startsWhereAsked()
    {
        // Exactly there before a sample is heard, then on from there.
        QCOMPARE(m_show->currentTime(), 25.0);
        m_show->resize(400, 300);
        m_show->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_show.get()));
        QTRY_VERIFY(m_show->currentTime() > 25.05);
        QVERIFY(m_show->currentTime() < 27.0);
        QTRY_VERIFY(frameTime() > 25.05);
    }

    void arrowsMoveFiveSeconds()
    {
        // Each jump is the step plus the few milliseconds that pass between
        // the two readings, never smoothed over.
        const double forward = jump([this] { press(Qt::Key_Right); });
        QVERIFY2(forward >= 5.0 && forward < 5.05, qPrintable(QString::number(forward)));
        const double back = jump([this] { press(Qt::Key_Left); });
        QVERIFY2(back >= -5.0 && back < -4.95, qPrintable(QString::number(back)));

        // A seek lands on its target; the clock then runs on, so a reading a
        // few milliseconds later (a loaded machine) is a little past it.
        const auto landsAt = [this](double target) {
            const double now = m_show->currentTime();
            return now >= target && now < target + 0.05;
        };
        m_show->seek(2.0);
        QVERIFY2(landsAt(2.0), qPrintable(QString::number(m_show->currentTime())));
        press(Qt::Key_Left);
        QVERIFY2(landsAt(0.0), qPrintable(QString::number(m_show->currentTime())));
        m_show->seek(30.0);
        QVERIFY2(landsAt(30.0), qPrintable(QString::number(m_show->currentTime())));
    }

    void spacePausesPictureAndSound()
    {
        QSignalSpy frames(m_show.get(), &QOpenGLWidget::frameSwapped);
        QTRY_VERIFY(frames.count() >= 3);

        press(Qt::Key_Space);
        QVERIFY(m_show->isPaused());
        QVERIFY(m_show->isFrozen());
        QCOMPARE(int(FSOUND_GetPaused(0)), 1);
        // The sound stops after what the output had queued; then the clock
        // stands and no frame is drawn.
        QTest::qWait(200);
        const double held = m_show->currentTime();
        frames.clear();
        QTest::qWait(300);
        QCOMPARE(m_show->currentTime(), held);
        QCOMPARE(frames.count(), 0);

        // A held-down Space repeats: that does not resume.
        press(Qt::Key_Space, true);
        QVERIFY(m_show->isPaused());

        // Seeking while paused moves the clock and draws that one moment.
        const double moved = jump([this] { press(Qt::Key_Right); });
        QCOMPARE(moved, 5.0);
        // The clock counts whole milliseconds, so held + 5 s may differ from
        // it in the last bit: an exact wait would run to its timeout.
        QTRY_VERIFY(std::abs(frameTime() - (held + 5.0)) < 1e-9);
        QTest::qWait(200);
        QCOMPARE(m_show->currentTime(), held + 5.0);
        QVERIFY(frames.count() <= 2);

        press(Qt::Key_Space);
        QVERIFY(!m_show->isPaused());
        QVERIFY(!m_show->isFrozen());
        QCOMPARE(int(FSOUND_GetPaused(0)), 0);
        frames.clear();
        QTRY_VERIFY(m_show->currentTime() > held + 5.1);
        QTRY_VERIFY(frames.count() >= 3);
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
