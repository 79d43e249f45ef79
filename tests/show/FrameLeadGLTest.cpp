// The playing show with frames slowed on purpose (60 ms asleep in each draw),
// on the test PulseAudio server: at each buffer swap, the time of the frame
// swapped against the music heard at that moment. Without the lead the
// picture is a frame late; with it the median is about 0.
#include "support/GLTest.h"

#include "sound/OutputUnderTest.h"

#include "show/Gorvak.h"
#include "show/Transport.h"
#include "sound/fsound.h"
#include "sound/SoundSeams.h"
#include "stage/FrameClock.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSleepMs = 60;

struct Swap
{
    double shown = 0.0; // the frame time of the picture swapped
    double heard = 0.0; // the music heard at the swap
    double at = 0.0;    // steady seconds
};

class SlowShow : public Gorvak
{
public:
    SlowShow(const QString& dataDir, Transport* transport)
        : Gorvak(dataDir, 25.0, transport)
    {
        connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
            using namespace std::chrono;
            m_swaps.push_back({frameTime(), currentTime(),
                               duration<double>(steady_clock::now().time_since_epoch()).count()});
        });
    }

    std::vector<Swap> m_swaps;

protected:
    void paintGL() override
    {
        Gorvak::paintGL();
        std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

class FrameLeadGLTest : public QObject
{
    Q_OBJECT

private:
    // Waits for `count` more swaps and returns them.
    std::vector<Swap> swaps(int count)
    {
        const size_t from = m_show->m_swaps.size();
        if (!QTest::qWaitFor([&] { return m_show->m_swaps.size() >= from + size_t(count); }, 60000))
            return {};
        return std::vector<Swap>(m_show->m_swaps.begin() + long(from), m_show->m_swaps.end());
    }

    Transport m_transport;
    std::unique_ptr<SlowShow> m_show;

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        const QByteArray problem = OutputUnderTest::prepare();
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(FSOUND_Init(44100, 32, 0));
        QCOMPARE(QByteArray(sound::outputName()), OutputUnderTest::expected());
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
        m_show = std::make_unique<SlowShow>(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"),
                                            &m_transport);
        QVERIFY(m_transport.hasMusic());
        QVERIFY(!m_show->hasFrameLead());
        m_show->resize(320, 240);
        m_show->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_show.get()));
    }

    void thePictureLandsWithTheSound()
    {
        // The music runs, and the stage has measured its frames.
        QTRY_VERIFY_WITH_TIMEOUT(m_show->currentTime() > 25.2, 30000);
        // A swap that Qt makes without a paint of ours (an expose) measures
        // nothing, so wait for the count rather than for so many swaps.
        QTRY_VERIFY_WITH_TIMEOUT(m_show->frameLead().measuredFrames() == FrameLead::kSamples, 60000);
        // The smoothed lead covers at least the sleep (it may be more on a
        // busy machine; it is bounded).
        const double lead = m_show->frameLead().measuredLead();
        QVERIFY2(lead >= kSleepMs * 1e-3 && lead <= FrameLead::kMaxLead, qPrintable(QString::number(lead)));

        const auto shownMinusHeard = [](const std::vector<Swap>& run) {
            std::vector<double> d;
            for (const Swap& s : run)
                d.push_back(s.shown - s.heard);
            return median(d);
        };
        const auto frameInterval = [](const std::vector<Swap>& run) {
            std::vector<double> d;
            for (size_t i = 1; i < run.size(); ++i)
                d.push_back(run[i].at - run[i - 1].at);
            return median(d);
        };

        const std::vector<Swap> without = swaps(30);
        QVERIFY(!without.empty());
        m_show->setFrameLead(true);
        // The lead builds up over a few frames as the music moves.
        QVERIFY(!swaps(25).empty());
        const std::vector<Swap> with = swaps(30);
        QVERIFY(!with.empty());

        const double late = shownMinusHeard(without);
        const double led = shownMinusHeard(with);
        const double frame = std::min(frameInterval(without), frameInterval(with));
        const QString figures = QStringLiteral("without the lead %1 ms, with it %2 ms, frame %3 ms")
                                    .arg(late * 1e3)
                                    .arg(led * 1e3)
                                    .arg(frame * 1e3);
        qInfo("%s", qPrintable(figures));
        // A frame late without the lead (the check can fail) ...
        QVERIFY2(late < -0.5 * kSleepMs * 1e-3, qPrintable(figures));
        // ... and within half a frame of the sound with it.
        QVERIFY2(std::abs(led) < 0.5 * frame, qPrintable(figures));
        QVERIFY2(std::abs(led) < std::abs(late) * 0.5, qPrintable(figures));

        // The frames never stepped back, across the switch too.
        for (size_t i = 1; i < m_show->m_swaps.size(); ++i)
            QVERIFY(m_show->m_swaps[i].shown >= m_show->m_swaps[i - 1].shown);
    }

    void aPausedSeekLandsExactlyWithTheLead()
    {
        // The lead on and built up (as the test above leaves it, unless it failed).
        m_show->setFrameLead(true);
        QTRY_VERIFY_WITH_TIMEOUT(m_show->frameLead().measuredLead() >= kSleepMs * 1e-3, 60000);
        m_transport.setPaused(true);
        QVERIFY(m_show->isFrozen());
        // Paused and seeking: the one frame drawn shows exactly the target,
        // with no lead (nothing is heard), and holds it.
        m_transport.seek(40.0);
        QTRY_COMPARE_WITH_TIMEOUT(frameTime(), 40.0, 20000);
        const size_t drawn = m_show->m_swaps.size();
        m_show->update();
        QTRY_VERIFY_WITH_TIMEOUT(m_show->m_swaps.size() > drawn, 20000);
        QCOMPARE(frameTime(), 40.0);

        // Resumed: on from there, never back, the lead built up again.
        m_transport.setPaused(false);
        QVERIFY(!swaps(40).empty());
        QVERIFY(frameTime() > 40.0);
        for (size_t i = drawn; i < m_show->m_swaps.size(); ++i)
            QVERIFY(m_show->m_swaps[i].shown >= m_show->m_swaps[i - 1].shown);
        std::vector<double> lastOnes;
        for (size_t i = m_show->m_swaps.size() - 20; i < m_show->m_swaps.size(); ++i)
            lastOnes.push_back(m_show->m_swaps[i].shown - m_show->m_swaps[i].heard);
        const double led = median(lastOnes);
        QVERIFY2(led > -0.5 * kSleepMs * 1e-3, qPrintable(QStringLiteral("%1 ms").arg(led * 1e3)));
    }

    void cleanupTestCase()
    {
        m_show.reset();
    }
};

KALMORIX_GL_TEST_MAIN(FrameLeadGLTest)
#include "FrameLeadGLTest.moc"
