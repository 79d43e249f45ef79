// SoundStream without an output: a decoder seek that fails leaves the ring,
// the position and the clock as they were, so the sound goes on with exactly
// the frames that would have followed; a seek prepared while the output plays
// leaves what it plays alone until it is committed.
#include "sound/SoundSeams.h"
#include "sound/SoundStream.h"

#include <algorithm>
#include <cmath>

#include <QTest>

#include <vector>

class SoundStreamTest : public QObject
{
    Q_OBJECT

private:
    static std::vector<float> pullFrames(SoundStream* stream, int frames)
    {
        std::vector<float> out(size_t(frames) * Mp3Decoder::kChannels);
        bool underrun = false;
        out.resize(size_t(stream->pull(out.data(), frames, underrun)) * Mp3Decoder::kChannels);
        return out;
    }

private slots:
    void failedSeekLosesNothing()
    {
        // Two streams of the same 4 s file: one seeks and fails, its twin plays straight on.
        const char* path = SOUND_FIXTURES "/steps-4s-44100-stereo.mp3";
        SoundStream* seeking = SoundStream::open(path);
        SoundStream* twin = SoundStream::open(path);
        QVERIFY(seeking && twin);
        QCOMPARE(pullFrames(seeking, 1000), pullFrames(twin, 1000));
        TimingReport before;
        const bool reported = seeking->latestReport(before);

        sound::setSeeksFail(true);
        const int64_t at = seeking->seekTo(3 * Mp3Decoder::kRate);
        sound::setSeeksFail(false);
        QCOMPARE(at, int64_t(-1));

        QCOMPARE(seeking->handedFrames(), int64_t(1000));
        TimingReport after;
        QCOMPARE(seeking->latestReport(after), reported);
        QVERIFY(!seeking->decodeDone());
        // What the ring held is still there, in order.
        const std::vector<float> rest = pullFrames(seeking, 2048);
        QCOMPARE(int(rest.size()), 2048 * Mp3Decoder::kChannels);
        QCOMPARE(rest, pullFrames(twin, 2048));

        // The same seek, not failing, lands where asked.
        QCOMPARE(seeking->seekTo(3 * Mp3Decoder::kRate), int64_t(3 * Mp3Decoder::kRate));
        QCOMPARE(seeking->handedFrames(), int64_t(3 * Mp3Decoder::kRate));
        // No thread was started, so nothing else holds them.
        delete seeking;
        delete twin;
    }

    void preparedSeekLeavesThePlayedFramesAlone()
    {
        const char* path = SOUND_FIXTURES "/steps-4s-44100-stereo.mp3";
        SoundStream* seeking = SoundStream::open(path);
        SoundStream* twin = SoundStream::open(path);
        SoundStream* there = SoundStream::open(path);
        QVERIFY(seeking && twin && there);
        QCOMPARE(pullFrames(seeking, 1000), pullFrames(twin, 1000));
        const int64_t target = 3 * Mp3Decoder::kRate;
        QCOMPARE(seeking->prepareSeek(target), target);

        // The output goes on with the frames that followed, as if nothing happened.
        QCOMPARE(seeking->handedFrames(), int64_t(1000));
        QCOMPARE(pullFrames(seeking, 2048), pullFrames(twin, 2048));
        QCOMPARE(seeking->handedFrames(), int64_t(3048));

        // Committed: the new position's frames, as a seek made in one step gives them.
        seeking->commitSeek();
        QCOMPARE(seeking->handedFrames(), target);
        TimingReport report;
        QVERIFY(seeking->latestReport(report));
        QCOMPARE(report.writtenFrames, target);
        QCOMPARE(report.capFrames, target);
        QVERIFY(!report.running);
        QCOMPARE(there->seekTo(target), target);
        const std::vector<float> frames = pullFrames(seeking, 4096);
        QCOMPARE(int(frames.size()), 4096 * Mp3Decoder::kChannels);
        QCOMPARE(frames, pullFrames(there, 4096));
        delete seeking;
        delete twin;
        delete there;
    }

    // Following a clock's line: the first write places the music so that
    // its first frame is the clock's for the moment it is heard: the rest
    // taken on unheard when the music is behind, silence to the whole frame
    // when it is ahead, nothing while the output cannot say when it is
    // heard; then it plays on from there unless the clock moves by more
    // than 50 ms.
    void placesTheMusicOnTheClock()
    {
        SoundStream* stream = SoundStream::open(SOUND_FIXTURES "/steps-4s-44100-stereo.mp3");
        QVERIFY(stream);
        const int64_t at = 1'000'000'000;
        std::vector<float> out(2 * 512);
        stream->followLine(ClockLine::Line{at, 3000.25, 0});

        SoundStream::Pulled pulled = stream->pullAt(out.data(), 512, at, false, at);
        QCOMPARE(pulled.silence, 512);
        QCOMPARE(pulled.frames, 0);
        QCOMPARE(stream->following().placements, 0u);

        // Behind: taken on to the frame.
        pulled = stream->pullAt(out.data(), 512, at, true, at);
        QVERIFY(pulled.placed);
        QCOMPARE(pulled.silence, 0);
        QCOMPARE(pulled.first, 3000.25);
        QCOMPARE(pulled.frames, 512);
        QCOMPARE(stream->following().placements, 1u);
        QCOMPARE(stream->handedFrames(), int64_t(3512));

        // On the clock 512 frames later: played on, not placed again.
        const int64_t next = at + int64_t(512 * 1e9 / Mp3Decoder::kRate);
        pulled = stream->pullAt(out.data(), 512, next, true, next);
        QVERIFY(!pulled.placed);
        QCOMPARE(pulled.silence, 0);
        QVERIFY(std::fabs(pulled.first - 3512.25) < 1e-9);
        QVERIFY(std::fabs(stream->following().errorSeconds) < 1e-6);

        // The clock 100 ms behind the music (a step): placed again, behind
        // silence that ends on the whole frame, the fraction skipped.
        stream->followLine(ClockLine::Line{at, 3000.25 - 4410.5, 0});
        const int64_t third = next + int64_t(512 * 1e9 / Mp3Decoder::kRate);
        std::vector<float> longer(2 * 8192, 1.0f);
        pulled = stream->pullAt(longer.data(), 8192, third, true, third);
        QVERIFY(pulled.placed);
        QCOMPARE(pulled.silence, 4411);
        QVERIFY(std::fabs(pulled.first - 4024.75) < 1e-3);
        QCOMPARE(stream->following().placements, 2u);
        QVERIFY(std::all_of(longer.begin(), longer.begin() + 2 * 4411, [](float v) { return v == 0.0f; }));
        delete stream;
    }
};

QTEST_GUILESS_MAIN(SoundStreamTest)
#include "SoundStreamTest.moc"
