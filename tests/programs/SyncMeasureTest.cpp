// The measure SyncProgramTest and bench_sync rely on: a signal ahead of its
// reference by a known, fractional number of samples is found ahead by that
// much, with the right sign; silence and a lag beyond the search are not
// measured at all.
#include "support/SyncMeasure.h"

#include <QTest>

#include <cmath>
#include <random>

using namespace SyncMeasure;

namespace {

// Broad-band sound at continuous time t (samples): sines up to 10 kHz with
// fixed random frequencies and phases, so a fractional shift is exact.
class Sound
{
public:
    Sound()
    {
        std::mt19937 random(51);
        std::uniform_real_distribution<double> hz(40.0, 10000.0), phase(0.0, 2.0 * M_PI);
        for (int i = 0; i < 64; ++i)
            m_partials.push_back({2.0 * M_PI * hz(random) / kRate, phase(random)});
    }
    std::vector<float> at(double first, int count, double gain = 1.0) const
    {
        std::vector<float> samples(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            double sum = 0.0;
            for (const Partial& partial : m_partials)
                sum += std::sin(partial.step * (first + i) + partial.phase);
            samples[size_t(i)] = float(gain * sum / 16.0);
        }
        return samples;
    }

private:
    struct Partial
    {
        double step;
        double phase;
    };
    std::vector<Partial> m_partials;
};

} // namespace

class SyncMeasureTest : public QObject
{
    Q_OBJECT

private slots:
    void offsetOfShiftedSound_data()
    {
        QTest::addColumn<double>("ahead");
        QTest::addColumn<double>("gain");
        QTest::addColumn<bool>("measured");
        QTest::newRow("in step") << 0.0 << 1.0 << true;
        QTest::newRow("5 samples ahead") << 5.0 << 1.0 << true;
        QTest::newRow("5 samples behind") << -5.0 << 1.0 << true;
        QTest::newRow("0.3 samples behind") << -0.3 << 1.0 << true;
        QTest::newRow("2.5 samples ahead") << 2.5 << 1.0 << true;
        QTest::newRow("30 ms ahead, quiet") << 1323.0 << 0.01 << true;
        QTest::newRow("beyond the search") << 3000.0 << 1.0 << false;
        QTest::newRow("silent") << 0.0 << 0.0 << false;
    }
    void offsetOfShiftedSound()
    {
        QFETCH(double, ahead);
        QFETCH(double, gain);
        QFETCH(bool, measured);
        const Sound sound;
        const int count = kRate / 2, maxLag = kRate / 20;
        // The signal at sample i plays what the reference plays at i + ahead.
        const std::vector<float> signal = sound.at(1000.0 + ahead, count, gain);
        const std::vector<float> reference = sound.at(1000.0 - maxLag, count + 2 * maxLag);
        const Offset offset = offsetOf(signal.data(), reference.data(), count, maxLag);
        QCOMPARE(offset.measured, measured);
        if (!measured)
            return;
        QVERIFY2(offset.correlation > 0.8, qPrintable(QString::number(offset.correlation)));
        // Within a tenth of a sample (2.3 us).
        const double expected = ahead * 1000.0 / kRate;
        QVERIFY2(std::fabs(offset.ms - expected) < 0.1 * 1000.0 / kRate,
                 qPrintable(QStringLiteral("%1 ms, not %2").arg(offset.ms).arg(expected)));
    }

    // Windows of a recording of two channels, the second 2 ms ahead of the
    // first after second 1 and silent in the first second.
    void offsetsOverWindows()
    {
        const Sound sound;
        std::vector<float> first = sound.at(0.0, 4 * kRate);
        std::vector<float> second = sound.at(88.2, 4 * kRate);
        std::fill(second.begin(), second.begin() + kRate, 0.0f);
        const std::vector<Window> windows = offsets(second, first, 0.0, 4.0, 0.5, 1.0, 50.0);
        QCOMPARE(int(windows.size()), 6);
        QCOMPARE(windows.front().offset.measured, false);
        // The first window starts where the search back fits: 50 ms in.
        QCOMPARE(windows.front().start, 0.05);
        for (size_t i = 2; i < windows.size(); ++i) {
            QVERIFY2(windows[i].offset.measured, qPrintable(QString::number(windows[i].start)));
            QVERIFY(std::fabs(windows[i].offset.ms - 2.0) < 0.003);
        }
    }
};

QTEST_GUILESS_MAIN(SyncMeasureTest)
#include "SyncMeasureTest.moc"
