// The show's cue times and windows, written as named moments and their
// differences, against the plain numbers the scene has always been timed with:
// every value must be the same double to the last bit, since window edges are
// compared exactly against the millisecond clock.
#include "show/ShowCues.h"

#include <QTest>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The %a form shows every bit of the double and the 17 significant digits are enough to read it
// back exactly, so a failure message tells apart two values that differ only in the last place.
QByteArray hex(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
    return text;
}

// Stricter than QCOMPARE, which lets doubles differ by a tiny relative amount and would let a
// changed last bit through. Comparing the bytes also tells 0.0 from -0.0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class ShowCuesTest : public QObject
{
    Q_OBJECT

private slots:
    void valuesAreTheSameDoubles_data()
    {
        using namespace ShowCues;
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("literal");

        QTest::newRow("beat") << kBeat << 0.6309148264984227;
        QTest::newRow("half beat") << kHalfBeat << 0.31545741324921134;
        QTest::newRow("two half beats") << kHalfBeat * 2 << 0.6309148264984227;
        QTest::newRow("after the music") << kAfterMusic << 2.0;

        // The long literals carry the rounding of a subtraction: 24.653 - 20.189 gives
        // 4.463999999999999, not 4.464. Tidying one up makes its row fail.
        const struct
        {
            const char* name;
            Window window;
            double start;
            double duration;
            // Where an animator given the window ends: start + duration.
            double end;
        } windows[] = {
            {"scene", kScene, 20.189, 29.661, 49.85},
            {"first picture", kFirstPicture, 20.189, 4.463999999999999, 24.653},
            {"hit flash", kHitFlash, 15.827, 0.455, 16.282},
            {"from drop", kFromDrop, 20.089, 100, 120.089},
            {"band", kBand, 25.286, 4.727999999999998, 30.014},
            {"logo", kLogo, 30.014, 5.145999999999997, 35.16},
            {"half-beat motion", kHalfBeatMotion, 20.089, 60.591, 80.68},
            {"first slices", kFirstSlices, 35.16, 9.563000000000004, 44.723},
            {"second slices", kSecondSlices, 45.4, 4.450000000000003, 49.85},
        };
        for (const auto& row : windows) {
            QTest::addRow("%s start", row.name) << row.window.start << row.start;
            QTest::addRow("%s duration", row.name) << row.window.duration << row.duration;
            QTest::addRow("%s end", row.name) << row.window.duration + row.window.start << row.end;
        }

        const double switchTimes[] = {24.653, 24.967, 25.286, 44.723, 45.062, 45.4};
        // QCOMPARE returns from the function on a mismatch, so the loop below cannot index past
        // the shorter array.
        QCOMPARE(std::size(kBackgroundSwitches), std::size(switchTimes));
        for (std::size_t i = 0; i < std::size(switchTimes); ++i)
            QTest::addRow("background switch %zu", i) << kBackgroundSwitches[i].time << switchTimes[i];
    }

    void valuesAreTheSameDoubles()
    {
        QFETCH(double, value);
        QFETCH(double, literal);
        QVERIFY2(sameBits(value, literal), hex(value) + " is not " + hex(literal));
    }

    void backgroundFlashesInEachBreak()
    {
        // The same three textures run twice, once in each break: switches 0 to 2 lie between the
        // first picture's end at 24.653 and the band's start at 25.286, switches 3 to 5 between
        // the first slices' end at 44.723 and the second slices' start at 45.4.
        const char* const textures[] = {"bgs", "bghs", "bg", "bgs", "bghs", "bg"};
        QCOMPARE(std::size(ShowCues::kBackgroundSwitches), std::size(textures));
        for (std::size_t i = 0; i < std::size(textures); ++i)
            QCOMPARE(ShowCues::kBackgroundSwitches[i].texture, textures[i]);
    }
};

QTEST_APPLESS_MAIN(ShowCuesTest)

#include "ShowCuesTest.moc"
