// The frame clock's lead on scripted frame timings: a frame read at r and
// swapped at s is shown when the music heard is heard(s), so the lead
// should make the frame's position heard(s), never step back, stay bounded,
// and land exactly on a seek.
#include "stage/FrameLead.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where the scripted steady clock starts, in seconds.
constexpr double kOrigin = 100.0;

// Music that plays at real-time pace from `startMs` at kOrigin and
// can stand still (a pause, the end); the show reads it in whole ms.
class ScriptedMusic
{
public:
    explicit ScriptedMusic(int startMs) : m_atMs(startMs) {}

    int heardMs(double seconds) const
    {
        const double ms = m_atMs + (m_playing ? (seconds - m_since) * 1000.0 : 0.0);
        return int(std::floor(std::min(ms, m_endMs)));
    }
    void jumpTo(int ms, double seconds)
    {
        m_atMs = ms;
        m_since = seconds;
    }
    void setPlaying(bool playing, double seconds)
    {
        m_atMs = heardMs(seconds);
        m_since = seconds;
        m_playing = playing;
    }
    void setEnd(double ms) { m_endMs = ms; }

private:
    double m_atMs = 0.0;
    double m_since = kOrigin;
    bool m_playing = true;
    double m_endMs = 1e12;
};

struct Frame
{
    int heardAtRead = 0;
    int shownMs = 0;
    int heardAtSwap = 0;
};

// The stage's loop: read the clock, draw for `readToSwap`, swap, and start
// the next frame `interval` after the read.
class Loop
{
public:
    Loop(FrameLead& lead, ScriptedMusic& music) : m_lead(lead), m_music(music) {}

    Frame frame(double readToSwap, double interval = -1.0)
    {
        Frame f;
        m_lead.clockRead(m_now);
        f.heardAtRead = m_music.heardMs(m_now);
        f.shownMs = m_lead.frameMs(f.heardAtRead);
        f.heardAtSwap = m_music.heardMs(m_now + readToSwap);
        m_lead.frameSwapped(m_now + readToSwap);
        m_now += interval < 0.0 ? readToSwap : interval;
        m_frames.push_back(f);
        return f;
    }
    double now() const { return m_now; }
    const std::vector<Frame>& frames() const { return m_frames; }
    void clear() { m_frames.clear(); }

private:
    FrameLead& m_lead;
    ScriptedMusic& m_music;
    double m_now = kOrigin;
    std::vector<Frame> m_frames;
};

// Every frame: not before the one before it (within one run of the music),
// and between the heard position and that plus the largest lead.
void checkRules(const std::vector<Frame>& frames)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        QVERIFY2(f.shownMs >= f.heardAtRead && f.shownMs <= f.heardAtRead + int(FrameLead::kMaxLead * 1000),
                 qPrintable(QStringLiteral("frame %1: shown %2, heard %3").arg(i).arg(f.shownMs).arg(f.heardAtRead)));
        if (i > 0)
            QVERIFY2(f.shownMs >= frames[i - 1].shownMs,
                     qPrintable(QStringLiteral("frame %1 stepped back: %2 after %3")
                                    .arg(i)
                                    .arg(f.shownMs)
                                    .arg(frames[i - 1].shownMs)));
    }
}

} // namespace

class FrameLeadTest : public QObject
{
    Q_OBJECT

private slots:
    void steadyFramesAreShownWithTheMusic_data()
    {
        QTest::addColumn<double>("readToSwap");
        QTest::newRow("8 ms (640x480)") << 0.008;
        QTest::newRow("46 ms (1080p, software)") << 0.046;
        QTest::newRow("104 ms (busy machine)") << 0.104;
    }

    void steadyFramesAreShownWithTheMusic()
    {
        QFETCH(double, readToSwap);
        FrameLead lead;
        ScriptedMusic music(20000);
        Loop loop(lead, music);
        // Without a measured frame the first frame is the heard position.
        QCOMPARE(loop.frame(readToSwap).shownMs, 20000);
        for (int i = 0; i < 200; ++i)
            loop.frame(readToSwap);
        checkRules(loop.frames());
        QVERIFY(std::abs(lead.measuredLead() - readToSwap) < 1e-9);
        // Once the lead is built up, each frame is what is heard at its swap,
        // to the millisecond the clock counts in.
        loop.clear();
        for (int i = 0; i < 50; ++i) {
            const Frame f = loop.frame(readToSwap);
            QVERIFY2(std::abs(f.shownMs - f.heardAtSwap) <= 1,
                     qPrintable(QStringLiteral("shown %1, heard at swap %2").arg(f.shownMs).arg(f.heardAtSwap)));
        }
    }

    void aFrameTimeThatJumpsKeepsTheRules()
    {
        FrameLead lead;
        ScriptedMusic music(30000);
        Loop loop(lead, music);
        // Short and long frames mixed, then a long stretch of slow frames,
        // then fast again: the median follows the typical frame, the lead
        // shrinks gently, the picture never steps back.
        const double pattern[] = {0.010, 0.060, 0.012, 0.011, 0.090, 0.010, 0.013};
        for (int i = 0; i < 140; ++i)
            loop.frame(pattern[i % 7]);
        QVERIFY(lead.measuredLead() >= 0.010 && lead.measuredLead() <= 0.013);
        for (int i = 0; i < 60; ++i)
            loop.frame(0.120);
        QVERIFY(std::abs(lead.measuredLead() - 0.120) < 1e-9);
        QVERIFY(std::abs(lead.appliedLead() - 0.120) < 1e-9);
        const int beforeShrinkMs = loop.frames().back().shownMs;
        for (int i = 0; i < 300; ++i)
            loop.frame(0.010);
        checkRules(loop.frames());
        QVERIFY(std::abs(lead.measuredLead() - 0.010) < 1e-9);
        QVERIFY(std::abs(lead.appliedLead() - 0.010) < 1e-9);
        // The lead grew by 108 ms and gave it back, each at a tenth of the
        // music's pace: the picture always moved at 0.9 to 1.1 times the
        // music's pace (to the millisecond it counts in).
        const std::vector<Frame>& frames = loop.frames();
        for (size_t i = 1; i < frames.size(); ++i) {
            const int shown = frames[i].shownMs - frames[i - 1].shownMs;
            const int heard = frames[i].heardAtRead - frames[i - 1].heardAtRead;
            QVERIFY2(shown >= heard * 0.9 - 1 && shown <= heard * 1.1 + 1,
                     qPrintable(QStringLiteral("frame %1: %2 ms shown for %3 ms heard").arg(i).arg(shown).arg(heard)));
        }
        QVERIFY(frames.back().shownMs > beforeShrinkMs + 2000);
    }

    void theLeadIsBounded()
    {
        FrameLead lead;
        ScriptedMusic music(1000);
        Loop loop(lead, music);
        for (int i = 0; i < 60; ++i)
            loop.frame(0.400);
        checkRules(loop.frames());
        QCOMPARE(lead.measuredLead(), FrameLead::kMaxLead);
        QCOMPARE(loop.frames().back().shownMs - loop.frames().back().heardAtRead, 250);
    }

    void aSeekLandsExactlyThenLeadsAgain_data()
    {
        QTest::addColumn<int>("targetMs");
        QTest::newRow("forward") << 45000;
        QTest::newRow("back") << 12000;
        QTest::newRow("to the start") << 0;
        QTest::newRow("a few ms back") << 29990;
    }

    void aSeekLandsExactlyThenLeadsAgain()
    {
        QFETCH(int, targetMs);
        FrameLead lead;
        ScriptedMusic music(25000);
        Loop loop(lead, music);
        for (int i = 0; i < 200; ++i)
            loop.frame(0.040);
        QVERIFY(lead.appliedLead() > 0.039);

        // The sound of the target is heard only after what the output had
        // queued (60 ms here): the clock stands at the target until then.
        music.jumpTo(targetMs, loop.now());
        music.setPlaying(false, loop.now());
        lead.restart();
        loop.clear();
        QCOMPARE(loop.frame(0.040).shownMs, targetMs);
        QCOMPARE(loop.frame(0.020).shownMs, targetMs);
        music.setPlaying(true, loop.now());
        for (int i = 0; i < 100; ++i)
            loop.frame(0.040);
        checkRules(loop.frames());
        QVERIFY(std::abs(lead.appliedLead() - 0.040) < 1e-9);
    }

    void aPauseHoldsThePausedMoment()
    {
        FrameLead lead;
        ScriptedMusic music(40000);
        Loop loop(lead, music);
        for (int i = 0; i < 100; ++i)
            loop.frame(0.030);
        const int lastShown = loop.frames().back().shownMs;

        // Paused: the sound plays out what was queued (60 ms), then stands.
        lead.setPaused(true);
        const double pausedAt = loop.now();
        loop.clear();
        for (int i = 0; i < 20; ++i) {
            if (loop.now() >= pausedAt + 0.060)
                music.setPlaying(false, pausedAt + 0.060);
            loop.frame(0.030, 0.050);
        }
        checkRules(loop.frames());
        const int stoppedAt = music.heardMs(loop.now());
        QCOMPARE(loop.frames().back().shownMs, std::max(lastShown, stoppedAt));
        QCOMPARE(lead.appliedLead(), 0.0);

        // A seek while paused shows that moment exactly, and holds it.
        music.jumpTo(stoppedAt + 5000, loop.now());
        lead.restart();
        QCOMPARE(loop.frame(0.030).shownMs, stoppedAt + 5000);
        QCOMPARE(loop.frame(0.030).shownMs, stoppedAt + 5000);

        // Resumed: the lead builds up again as the music moves.
        lead.setPaused(false);
        loop.clear();
        loop.frame(0.030);
        music.setPlaying(true, loop.now());
        for (int i = 0; i < 60; ++i)
            loop.frame(0.030);
        checkRules(loop.frames());
        QVERIFY(std::abs(lead.appliedLead() - 0.030) < 1e-9);
    }

    void theEndHoldsThePicture()
    {
        FrameLead lead;
        ScriptedMusic music(121000);
        music.setEnd(121500.0);
        Loop loop(lead, music);
        // The music ends after 0.5 s; the show goes on drawing for 2 s more.
        for (int i = 0; i < 125; ++i)
            loop.frame(0.020);
        checkRules(loop.frames());
        const Frame last = loop.frames().back();
        QCOMPARE(last.heardAtRead, 121500);
        QCOMPARE(last.shownMs, 121520);
        for (int i = loop.frames().size() - 90; i < int(loop.frames().size()); ++i)
            QCOMPARE(loop.frames()[i].shownMs, 121520);
    }

    void aPositionThatGoesBackRestarts()
    {
        // A seek that was not announced (the music looped, say): exact there.
        FrameLead lead;
        ScriptedMusic music(60000);
        Loop loop(lead, music);
        for (int i = 0; i < 50; ++i)
            loop.frame(0.050);
        music.jumpTo(0, loop.now());
        QCOMPARE(loop.frame(0.050).shownMs, 0);
    }

    void theMedianIgnoresOutliersAndUnreadSwaps()
    {
        FrameLead lead;
        QCOMPARE(lead.measuredLead(), 0.0);
        const double reads[] = {1.000, 1.100, 1.200, 1.300, 1.400};
        const double swaps[] = {1.020, 1.300, 1.220, 1.320, 1.421};
        for (int i = 0; i < 5; ++i) {
            lead.clockRead(reads[i]);
            lead.frameSwapped(swaps[i]);
        }
        // A swap with no read before it shows a picture already measured.
        lead.frameSwapped(2.0);
        QCOMPARE(lead.measuredFrames(), 5);
        QVERIFY(std::abs(lead.measuredLead() - 0.020) < 1e-9);
        // Of two reads before one swap, the later one is shown.
        lead.clockRead(3.0);
        lead.clockRead(3.5);
        lead.frameSwapped(3.52);
        QCOMPARE(lead.measuredFrames(), 6);
        QVERIFY(std::abs(lead.measuredLead() - 0.020) < 1e-9);
        // The wait for the display's refresh comes on top.
        lead.setPresentDelay(1.0 / 60.0);
        QVERIFY(std::abs(lead.measuredLead() - (0.020 + 1.0 / 60.0)) < 1e-9);
    }

    void presentDelay_data()
    {
        QTest::addColumn<int>("swapInterval");
        QTest::addColumn<double>("refreshHz");
        QTest::addColumn<bool>("presentsAtSwap");
        QTest::addColumn<double>("expected");
        QTest::newRow("vsync at 60 Hz") << 1 << 60.0 << false << 1.0 / 60.0;
        QTest::newRow("vsync at 144 Hz") << 1 << 144.0 << false << 1.0 / 144.0;
        QTest::newRow("no vsync") << 0 << 60.0 << false << 0.0;
        QTest::newRow("software rendering") << 1 << 60.0 << true << 0.0;
        QTest::newRow("refresh unknown") << 1 << 0.0 << false << 0.0;
    }

    void presentDelay()
    {
        QFETCH(int, swapInterval);
        QFETCH(double, refreshHz);
        QFETCH(bool, presentsAtSwap);
        QFETCH(double, expected);
        QCOMPARE(FrameLead::presentDelayFor(swapInterval, refreshHz, presentsAtSwap), expected);
    }
};

QTEST_APPLESS_MAIN(FrameLeadTest)
#include "FrameLeadTest.moc"
