// The volume (FSOUND_SetVolume, OutputGain) without an output: what a stream
// hands the output is scaled by it exactly, while the history the spectrum
// reads keeps the samples as decoded.
#include "sound/OutputGain.h"
#include "sound/SoundStream.h"
#include "sound/fsound.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

class OutputGainTest : public QObject
{
    Q_OBJECT

private:
    static constexpr int kFrames = 4096;

    static std::vector<float> pullFrames(SoundStream* stream)
    {
        std::vector<float> out(size_t(kFrames) * Mp3Decoder::kChannels);
        bool underrun = false;
        out.resize(size_t(stream->pull(out.data(), kFrames, underrun)) * Mp3Decoder::kChannels);
        return out;
    }

    static std::vector<float> history(SoundStream* stream)
    {
        std::vector<float> mono(kFrames);
        return stream->copyBefore(mono.data(), kFrames, kFrames) ? mono : std::vector<float>();
    }

private slots:
    void cleanup()
    {
        FSOUND_SetVolume(0, 255);
    }

    void volumeIsClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("volume");
        QTest::addColumn<float>("gain");
        QTest::newRow("below silence") << -1 << 0 << 0.0f;
        QTest::newRow("silence") << 0 << 0 << 0.0f;
        QTest::newRow("half") << 128 << 128 << 128.0f / 255.0f;
        QTest::newRow("full") << 255 << 255 << 1.0f;
        QTest::newRow("above full") << 256 << 255 << 1.0f;
    }

    void volumeIsClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, volume);
        QFETCH(float, gain);
        QCOMPARE(FSOUND_SetVolume(0, asked), static_cast<signed char>(1));
        QCOMPARE(FSOUND_GetVolume(0), volume);
        QCOMPARE(OutputGain::get(), gain);
    }

    void gainIsClamped()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::pair<float, float> rows[] = {{-0.5f, 0.0f}, {nan, 0.0f}, {0.3f, 0.3f}, {2.0f, 1.0f}};
        for (const auto& [asked, gain] : rows) {
            OutputGain::set(asked);
            QCOMPARE(OutputGain::get(), gain);
        }
    }

    // Three streams of the same 1 kHz tone, pulled at full volume, at a
    // quarter and at none: the samples are the full ones times the gain, to
    // the bit, and the spectrum's history is the same for all three.
    void scalesWhatIsHeardNotTheSpectrum()
    {
        const char* path = SOUND_FIXTURES "/sine-1k-44100-stereo.mp3";
        SoundStream* full = SoundStream::open(path);
        SoundStream* quarter = SoundStream::open(path);
        SoundStream* silent = SoundStream::open(path);
        QVERIFY(full && quarter && silent);

        FSOUND_SetVolume(0, 255);
        const std::vector<float> loud = pullFrames(full);
        FSOUND_SetVolume(0, 64);
        const std::vector<float> soft = pullFrames(quarter);
        FSOUND_SetVolume(0, 0);
        const std::vector<float> none = pullFrames(silent);

        QCOMPARE(int(loud.size()), kFrames * Mp3Decoder::kChannels);
        QCOMPARE(soft.size(), loud.size());
        QCOMPARE(none.size(), loud.size());
        const float gain = 64.0f / 255.0f;
        float peak = 0.0f;
        for (size_t i = 0; i < loud.size(); ++i) {
            QCOMPARE(soft[i], loud[i] * gain);
            QCOMPARE(none[i], 0.0f);
            peak = std::max(peak, std::abs(loud[i]));
        }
        QVERIFY2(peak > 0.1f, "the fixture is a loud tone");

        const std::vector<float> heard = history(full);
        QCOMPARE(int(heard.size()), kFrames);
        QCOMPARE(history(quarter), heard);
        QCOMPARE(history(silent), heard);
        for (int i = 0; i < kFrames; ++i)
            QCOMPARE(heard[size_t(i)], 0.5f * (loud[size_t(2 * i)] + loud[size_t(2 * i + 1)]));
        // No thread was started, so nothing else holds them.
        delete full;
        delete quarter;
        delete silent;
    }
};

QTEST_GUILESS_MAIN(OutputGainTest)
#include "OutputGainTest.moc"
