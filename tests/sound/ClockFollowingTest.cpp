// The pieces that hold music on an outside clock, on synthetic input: the
// interpolator that plays it a little faster or slower, the steer that
// chooses how much, and the clock's line with its turns.
#include "sound/ClockLine.h"
#include "sound/DriftResampler.h"
#include "sound/HeardOrigin.h"
#include "sound/Mp3Decoder.h"
#include "sound/RateSteer.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kRate = Mp3Decoder::kRate;

// Music from a vector, as the decode ring gives it: `available` frames so
// far, then the end when `ends`.
struct VectorSource
{
    std::vector<float> frames; // stereo
    size_t next = 0;
    size_t available = 0;
    bool ends = true;

    static int read(void* self, float* out, int count)
    {
        auto* source = static_cast<VectorSource*>(self);
        const size_t left = source->available - source->next;
        const int got = int(std::min<size_t>(left, size_t(count)));
        std::copy_n(source->frames.begin() + long(2 * source->next), 2 * got, out);
        source->next += size_t(got);
        return got;
    }
    static bool done(void* self)
    {
        auto* source = static_cast<VectorSource*>(self);
        return source->ends && source->available == source->frames.size() / 2;
    }
    DriftResampler::Source source() { return {&VectorSource::read, &VectorSource::done, this}; }
};

// Left: a sine of `hz`; right: one of `hz` / 3.
VectorSource sines(double hz, int count)
{
    VectorSource source;
    source.frames.resize(size_t(2 * count));
    for (int i = 0; i < count; ++i) {
        source.frames[size_t(2 * i)] = float(0.8 * std::sin(2.0 * M_PI * hz * i / kRate));
        source.frames[size_t(2 * i + 1)] = float(0.8 * std::sin(2.0 * M_PI * hz / 3.0 * i / kRate));
    }
    source.available = size_t(count);
    return source;
}

} // namespace

class ClockFollowingTest : public QObject
{
    Q_OBJECT

private slots:
    // At rate 1 from a whole frame the music comes out as it went in.
    void wholeFramesAtRateOneAreTheMusic()
    {
        VectorSource source = sines(3000.0, 20000);
        DriftResampler resampler;
        resampler.reset(0.0);
        std::vector<float> out(2 * 10000);
        bool ended = false;
        QCOMPARE(resampler.produce(out.data(), 10000, 1.0, source.source(), ended), 10000);
        QVERIFY(!ended);
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - source.frames[i]));
        QVERIFY2(worst < 1e-6f, qPrintable(QString::number(double(worst))));
        QCOMPARE(resampler.position(), 10000.0);
    }

    // Faster and slower, from a fraction of a frame: each frame written is
    // the music at its exact position, far below what is heard (-80 dB) up
    // to 16 kHz.
    void fractionalPositionsAreTheMusicThere_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("rate");
        QTest::newRow("1 kHz, 0.1 % fast") << 1000.0 << 1.001;
        QTest::newRow("1 kHz, 0.1 % slow") << 1000.0 << 0.999;
        QTest::newRow("10 kHz, 200 ppm fast") << 10000.0 << 1.0002;
        QTest::newRow("16 kHz, 0.1 % slow") << 16000.0 << 0.999;
    }
    void fractionalPositionsAreTheMusicThere()
    {
        QFETCH(double, hz);
        QFETCH(double, rate);
        VectorSource source = sines(hz, 60000);
        DriftResampler resampler;
        resampler.reset(0.0);
        QVERIFY(resampler.skipTo(1000.37, source.source()));
        const int count = 40000;
        std::vector<float> out(2 * count);
        bool ended = false;
        // In turns of uneven length, as an output asks.
        int made = 0;
        for (int turn = 0; made < count; ++turn)
            made += resampler.produce(out.data() + 2 * made, std::min(count - made, 997 + 311 * (turn % 7)), rate,
                                      source.source(), ended);
        QCOMPARE(made, count);
        double error = 0.0;
        double signal = 0.0;
        for (int k = 0; k < count; ++k) {
            const double at = 1000.37 + k * rate;
            const double left = 0.8 * std::sin(2.0 * M_PI * hz * at / kRate);
            const double right = 0.8 * std::sin(2.0 * M_PI * hz / 3.0 * at / kRate);
            error += std::pow(out[size_t(2 * k)] - left, 2) + std::pow(out[size_t(2 * k + 1)] - right, 2);
            signal += left * left + right * right;
        }
        const double db = 10.0 * std::log10(error / signal);
        QVERIFY2(db < -80.0, qPrintable(QStringLiteral("%1 dB").arg(db)));
        QVERIFY(std::fabs(resampler.position() - (1000.37 + count * rate)) < 1e-6);
    }

    // A ring that runs short gives what it can and the rest later; the end
    // of the music ends the frames, where it is and not before.
    void shortInputAndTheEnd()
    {
        VectorSource source = sines(440.0, 5000);
        source.available = 3000;
        DriftResampler resampler;
        resampler.reset(0.0);
        std::vector<float> out(2 * 4000);
        bool ended = false;
        const int first = resampler.produce(out.data(), 4000, 1.0005, source.source(), ended);
        QVERIFY(!ended);
        // Every frame whose window the ring held, none more.
        QVERIFY2(first > 2950 && first < 3000, qPrintable(QString::number(first)));
        source.available = 5000;
        int rest = resampler.produce(out.data(), 4000, 1.0005, source.source(), ended);
        QVERIFY(ended);
        QVERIFY(std::fabs(resampler.position() - 5000.0) < 1.0005);
        QCOMPARE(first + rest, int(std::ceil(5000.0 / 1.0005)));
        QCOMPARE(resampler.produce(out.data(), 100, 1.0, source.source(), ended), 0);
        QVERIFY(ended);
    }

    // A skip further than the stage holds reads through to the frame asked;
    // a ring that runs short first leaves it where the input ended.
    void skipsTakeTheMusicOnUnheard()
    {
        VectorSource source = sines(700.0, 60000);
        source.available = 30000;
        DriftResampler resampler;
        resampler.reset(100.0);
        source.next = 100;
        QVERIFY(!resampler.skipTo(40000.5, source.source()));
        QVERIFY(resampler.position() > 29000.0 && resampler.position() < 30000.0);
        source.available = 60000;
        QVERIFY(resampler.skipTo(40000.5, source.source()));
        QCOMPARE(resampler.position(), 40000.5);
        float frame[2];
        bool ended = false;
        QCOMPARE(resampler.produce(frame, 1, 1.0, source.source(), ended), 1);
        QVERIFY(std::fabs(frame[0] - 0.8 * std::sin(2.0 * M_PI * 700.0 * 40000.5 / kRate)) < 1e-4);
    }

    // A card that runs fast or slow against the clock, and music placed a
    // little off: the steer learns the drift and takes the error away, never
    // more than 0.1 % off, in steps no larger than its slew allows; a noisy
    // reading of the error moves it little. Simulated in 10 ms writes.
    void steerHoldsTheMusicOnTheClock_data()
    {
        QTest::addColumn<double>("drift");
        QTest::addColumn<double>("initialError");
        QTest::addColumn<double>("noise");
        // From when on the error stays under 0.5 ms.
        QTest::addColumn<double>("settled");
        QTest::newRow("200 ppm fast") << 200e-6 << 0.0 << 0.0 << 0.0;
        QTest::newRow("200 ppm slow") << -200e-6 << 0.0 << 0.0 << 0.0;
        // 0.1 % takes 3 ms away in 3 s at the most.
        QTest::newRow("placed 3 ms late, 50 ppm fast") << 50e-6 << -0.003 << 0.0 << 8.0;
        QTest::newRow("placed 20 ms early, 200 ppm slow") << -200e-6 << 0.02 << 0.0 << 25.0;
        QTest::newRow("200 ppm fast, readings off by up to 0.1 ms") << 200e-6 << 0.0 << 0.0001 << 0.0;
    }
    void steerHoldsTheMusicOnTheClock()
    {
        QFETCH(double, drift);
        QFETCH(double, initialError);
        QFETCH(double, noise);
        QFETCH(double, settled);
        RateSteer steer;
        steer.reset();
        steer.placed(0);
        double error = initialError;
        double worstLate = 0.0;
        double lastRate = 1.0;
        uint32_t random = 12345;
        const int64_t stepNs = 10'000'000;
        for (int64_t now = 0; now <= 600'000'000'000; now += stepNs) {
            random = random * 1664525u + 1013904223u;
            const double reading = error + noise * (double(random >> 8) / double(1 << 24) * 2.0 - 1.0);
            const double rate = steer.update(reading, now);
            QVERIFY(std::fabs(rate - 1.0) <= RateSteer::kMaxDeviation + 1e-12);
            QVERIFY(std::fabs(rate - lastRate) <= RateSteer::kMaxSlewPerSecond * 0.06 + 1e-6);
            lastRate = rate;
            // The music moves by the rate for each frame the card plays, the
            // card plays (1 + drift) frames a second of the clock's.
            error += 0.01 * ((1.0 + drift) * rate - 1.0);
            if (now >= int64_t(settled * 1e9))
                worstLate = std::max(worstLate, std::fabs(error));
        }
        QVERIFY2(worstLate < 0.0005, qPrintable(QStringLiteral("%1 ms").arg(worstLate * 1e3)));
        QVERIFY2(std::fabs(error) < 0.00005 + noise / 2, qPrintable(QStringLiteral("%1 ms").arg(error * 1e3)));
        // It learnt the card's drift.
        QVERIFY2(std::fabs(steer.drift() + drift) < 20e-6 + noise / 5, qPrintable(QString::number(steer.drift())));
    }

    // Reports that see the heard frame late by up to a cycle (PipeWire's),
    // never early: the earliest origin of the last half second is the true
    // one; older reports no longer count, and a fresh stream is settled
    // only once its reports span the half second.
    void heardOriginIsTheEarliestRecent()
    {
        HeardOrigin origin;
        double at = 0.0;
        QVERIFY(!origin.earliest(&at));
        // Frame 0 heard at 1 s; a report every 21 ms, late by 0 to 20 ms.
        const int64_t trueOrigin = 1'000'000'000;
        uint32_t random = 99;
        for (int k = 0; k < 30; ++k) {
            random = random * 1664525u + 1013904223u;
            const int64_t stamp = trueOrigin + 100'000'000 + k * 21'000'000;
            const int64_t late = int64_t(random % 20'000'000u);
            const int64_t heard = int64_t(double(stamp - trueOrigin - late) * 1e-9 * kRate);
            origin.observe(stamp, heard);
            QCOMPARE(origin.settled(), stamp - (trueOrigin + 100'000'000) >= HeardOrigin::kWindowNs);
        }
        QVERIFY(origin.earliest(&at));
        QVERIFY2(std::fabs(at - double(trueOrigin)) < 1.5e6, qPrintable(QString::number(at - double(trueOrigin))));
        QVERIFY(at >= double(trueOrigin) - 1e5);
        // An origin far earlier, but from reports long gone: not counted.
        HeardOrigin moved;
        moved.observe(0, 0);
        moved.observe(2'000'000'000, int64_t(0.5 * kRate));
        QVERIFY(moved.earliest(&at));
        QVERIFY(std::fabs(at - 1.5e9) < 1e4);
        moved.reset();
        QVERIFY(!moved.earliest(&at));
        QVERIFY(!moved.settled());
    }

    // The clock's frame for a moment: on from the anchor at real-time pace;
    // round the loop, the turn nearest the stream's own position.
    void lineFramesAndTheirTurns_data()
    {
        QTest::addColumn<qint64>("loop");
        QTest::addColumn<qint64>("atNs");
        QTest::addColumn<double>("near");
        QTest::addColumn<double>("frame");
        QTest::newRow("once through") << qint64(0) << qint64(2'000'000'000) << 0.0 << 1000.0 + 2 * kRate;
        QTest::newRow("before the anchor") << qint64(0) << qint64(-1'000'000'000) << 0.0 << 1000.0 - kRate;
        QTest::newRow("looping, within the turn") << qint64(441000) << qint64(1'000'000'000) << 45000.0
                                                  << 1000.0 + kRate;
        QTest::newRow("looping, past the end, stream at it") << qint64(441000) << qint64(9'990'000'000) << 440500.0
                                                              << 1000.0 + 9.99 * kRate;
        QTest::newRow("looping, past the end, stream round") << qint64(441000) << qint64(9'990'000'000) << 100.0
                                                              << 1000.0 + 9.99 * kRate - 441000.0;
    }
    void lineFramesAndTheirTurns()
    {
        QFETCH(qint64, loop);
        QFETCH(qint64, atNs);
        QFETCH(double, near);
        QFETCH(double, frame);
        ClockLine line;
        ClockLine::Line read;
        QVERIFY(!line.read(read));
        line.publish(ClockLine::Line{5'000'000'000, 1000.0, loop});
        QVERIFY(line.read(read));
        QVERIFY(std::fabs(ClockLine::frameAt(read, 5'000'000'000 + atNs, near) - frame) < 1e-3);
        line.clear();
        QVERIFY(!line.isActive());
    }
};

QTEST_GUILESS_MAIN(ClockFollowingTest)
#include "ClockFollowingTest.moc"
