// The sound layer on a real output (SDL's dummy driver, which plays at
// real-time pace without a sound card, or a PulseAudio server with a null
// sink): opening good and bad files, the play clock, the spectrum of what is
// heard, the end callback, seek and pause, and a clean exit while that
// callback sleeps. The output starts once per process, so initTestCase
// starts it for all.
#include "sound/ClockFollowing.h"
#include "sound/SoundSeams.h"
#include "sound/fsound.h"
#include "OutputUnderTest.h"

#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QPoint>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QByteArray fixture(const char* name)
{
    return QByteArray(SOUND_FIXTURES) + '/' + name;
}

// What the end callback saw; it runs on a thread of the sound layer.
struct EndRecord
{
    std::atomic<int> calls{0};
    std::atomic<Qt::HANDLE> thread{nullptr};
    std::atomic<FSOUND_STREAM*> stream{nullptr};
    std::atomic<qint64> atNs{0};
};

// The tests never close their streams, and a check that fails returns early:
// a record on the test's stack would then be written by a later end callback.
// So records live as long as the process.
EndRecord& keptEndRecord()
{
    static std::deque<EndRecord> records;
    return records.emplace_back();
}

signed char recordEnd(FSOUND_STREAM* stream, void* buffer, int length, void* userData)
{
    Q_UNUSED(buffer);
    Q_UNUSED(length);
    auto* record = static_cast<EndRecord*>(userData);
    record->atNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    record->thread.store(QThread::currentThreadId());
    record->stream.store(stream);
    record->calls.fetch_add(1);
    return 0;
}

double msBetween(Clock::time_point start, qint64 endNs)
{
    const qint64 startNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    return double(endNs - startNs) / 1e6;
}

int peakBand(const float* bands)
{
    return int(std::max_element(bands, bands + 512) - bands);
}

// The steps fixture: 0.5 s tones of 1000, 1500, ... 4500 Hz, 4 s in all.
// The spectrum looks at the 23 ms before the position: pass its middle.
constexpr int kStepsLengthMs = 4000;

// The earliest the end of `ms` of sound may be reported after play starts.
// SDL's dummy driver has no clock of its own: it sleeps a whole number of
// milliseconds per buffer (23 ms for 1024 frames, which last 23.22 ms), so
// on an idle machine it takes the sound up to 1 % faster than real time.
double earliestEndMs(double ms)
{
    if (QByteArray(sound::outputName()) == "sdl" && qgetenv("SDL_AUDIODRIVER") == "dummy")
        ms *= 23.0 / (1024.0 * 1000.0 / 44100.0);
    return ms - 5.0;
}

int stepBand(int ms)
{
    const double hz = 1000.0 + 500.0 * std::min(7, ms / 500);
    return int(std::lround(hz * 1024.0 / 44100.0));
}

// How much later than the sound's own length a loaded machine may report an
// end or reach a position: over ten times what an idle one takes (a few
// hundred ms at most). The rules themselves (never early, never faster than
// real time) are lower bounds, exact however busy the machine is; the pace
// itself is checked on scripted reports in HeardClockTest.
constexpr double kLateMs = 5000.0;

// Reads the clock until it reaches `ms`, failing if it goes back. Returns the
// wall time that took, or -1 on a timeout or a backward step.
double waitForClock(FSOUND_STREAM* stream, int ms, int& last, double timeoutMs = 30000.0)
{
    const Clock::time_point start = Clock::now();
    while (msSince(start) < timeoutMs) {
        const int position = FSOUND_Stream_GetTime(stream);
        if (position < last)
            return -1.0;
        last = position;
        if (position >= ms)
            return msSince(start);
        QThread::usleep(500);
    }
    return -1.0;
}

// A reading taken `wallMs` after a seek to `target` began: the target, or
// past it by what could have been heard meanwhile (never faster than real
// time, give or take the dummy driver's 1 % and a late report taken at once).
bool landedAt(int reading, int target, double wallMs)
{
    return reading >= target && reading <= target + wallMs * 1.02 + 50.0;
}

void spinFor(double ms)
{
    const Clock::time_point start = Clock::now();
    while (msSince(start) < ms)
        QThread::usleep(500);
}

// Waits until the clock reads the same over `gapMs`; returns that reading, or
// -1 if it never stands still.
int waitUntilStill(FSOUND_STREAM* stream, double gapMs)
{
    int last = FSOUND_Stream_GetTime(stream);
    for (int i = 0; i < 100; ++i) {
        spinFor(gapMs);
        const int now = FSOUND_Stream_GetTime(stream);
        if (now == last)
            return now;
        last = now;
    }
    return -1;
}

} // namespace

class SoundTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spectrumIsZeroUntilSomethingPlays();
    void spectrumOverrideReplacesLiveBands();
    void badFilesGiveNull_data();
    void badFilesGiveNull();
    void sineClockSpectrumAndEnd();
    void silenceGivesAFlatSpectrum();
    void oddFilesPlayToTheirLength_data();
    void oddFilesPlayToTheirLength();
    void seekJumpsClockAndSound_data();
    void seekJumpsClockAndSound();
    void pauseHoldsClockSoundAndEnd();
    void seekBackAfterTheEndPlaysAgain();
    void musicFollowsAClock();
    void exitDoesNotWaitForASleepingEndCallback();
    void ctrlCStillEndsTheProcess();

private:
    QTemporaryDir m_dir;
};

void SoundTest::initTestCase()
{
    const QByteArray problem = OutputUnderTest::prepare();
    QVERIFY2(problem.isEmpty(), problem.constData());
    QVERIFY(m_dir.isValid());
    QCOMPARE(int(FSOUND_Init(44100, 32, 0)), 1);
    QCOMPARE(QByteArray(sound::outputName()), OutputUnderTest::expected());
    // A second start is harmless and still succeeds.
    QCOMPARE(int(FSOUND_Init(44100, 32, 0)), 1);
}

void SoundTest::spectrumIsZeroUntilSomethingPlays()
{
    float* inactive = FSOUND_DSP_GetSpectrum();
    QVERIFY(inactive);
    QCOMPARE(std::count(inactive, inactive + 512, 0.0f), 512L);

    FSOUND_DSPUNIT* unit = FSOUND_DSP_GetFFTUnit();
    QVERIFY(unit);
    QCOMPARE(FSOUND_DSP_GetFFTUnit(), unit);
    QCOMPARE(int(FSOUND_DSP_SetActive(unit, 1)), 1);
    float* active = FSOUND_DSP_GetSpectrum();
    // One array for the whole run.
    QCOMPARE(active, inactive);
    QCOMPARE(std::count(active, active + 512, 0.0f), 512L);
}

void SoundTest::spectrumOverrideReplacesLiveBands()
{
    float bands[512];
    for (int i = 0; i < 512; ++i)
        bands[i] = float(i) / 512.0f;
    sound::setSpectrumOverride(bands);
    bands[7] = 99.0f; // the override is a copy
    const float* shown = FSOUND_DSP_GetSpectrum();
    QCOMPARE(shown[0], 0.0f);
    QCOMPARE(shown[7], 7.0f / 512.0f);
    QCOMPARE(shown[511], 511.0f / 512.0f);
    sound::setSpectrumOverride(nullptr);
    shown = FSOUND_DSP_GetSpectrum();
    QCOMPARE(std::count(shown, shown + 512, 0.0f), 512L);
}

void SoundTest::badFilesGiveNull_data()
{
    QTest::addColumn<QString>("path");
    const QString dir = m_dir.path();
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir + '/' + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return file.fileName();
    };
    auto randomBytes = [](int size, quint32 seed) {
        QRandomGenerator generator(seed);
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(generator.bounded(256));
        return bytes;
    };

    QTest::newRow("missing") << dir + "/no-such-file.mp3";
    QTest::newRow("directory") << dir;
    QTest::newRow("empty") << write("empty.mp3", QByteArray());
    QTest::newRow("text") << write("text.mp3", QByteArray("not audio at all\n").repeated(100));
    for (quint32 seed = 1; seed <= 24; ++seed) {
        const int size = seed % 3 == 0 ? 8 : seed % 3 == 1 ? 4096 : 65536;
        QTest::addRow("random-%u-%d", seed, size) << write(QString("random-%1.mp3").arg(seed), randomBytes(size, seed));
    }

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = dir + "/picture.mp3";
    image.save(png, "PNG");
    QTest::newRow("png renamed") << png;

    // One second of a full-scale 1 kHz stereo sine as 16-bit PCM WAV: its
    // samples contain 0xFF bytes that could pass for MPEG sync words.
    QByteArray pcm;
    for (int i = 0; i < 44100; ++i) {
        const qint16 v = qint16(32767 * std::sin(2 * M_PI * 1000 * i / 44100.0));
        for (int c = 0; c < 2; ++c)
            pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    const QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(2)
        + le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(pcm.size()) + pcm;
    QTest::newRow("wav renamed") << write("sound.mp3", wav);

    // An ID3v2 tag with nothing after it.
    QByteArray tagOnly("ID3\x03\x00\x00\x00\x00\x00\x20", 10);
    tagOnly.append(QByteArray(32, '\0'));
    QTest::newRow("id3 tag only") << write("tag-only.mp3", tagOnly);

    // The first frame of a real file alone: lame's Info frame, no audio frame.
    QFile shortFile(QString::fromLocal8Bit(fixture("very-short-300-samples.mp3")));
    QVERIFY(shortFile.open(QIODevice::ReadOnly));
    QTest::newRow("info frame only") << write("info-only.mp3", shortFile.read(100));
}

void SoundTest::badFilesGiveNull()
{
    QFETCH(QString, path);
    const unsigned long underrunsBefore = sound::underrunCount();
    QCOMPARE(FSOUND_Stream_Open(QFile::encodeName(path).constData(), 0, 0, 0), nullptr);
    QCOMPARE(sound::underrunCount(), underrunsBefore);
}

void SoundTest::sineClockSpectrumAndEnd()
{
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("sine-1k-44100-stereo.mp3").constData(), 0, 0, 0);
    QVERIFY(stream);
    EndRecord& end = keptEndRecord();
    QCOMPARE(int(FSOUND_Stream_SetEndCallback(stream, recordEnd, &end)), 1);
    QCOMPARE(FSOUND_Stream_GetTime(stream), 0);
    const unsigned long underrunsBefore = sound::underrunCount();
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);

    const Clock::time_point played = Clock::now();
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);
    // A stream plays once; asking again does not restart it.
    QCOMPARE(FSOUND_Stream_Play(-1, stream), -1);

    // Tight loop over ~1.3 s: never backwards, never faster than the wall
    // clock, and over ~1 s not far behind it (a loaded machine may delay the
    // output, which then plays slower than real time; the exact pace is
    // checked on scripted reports in HeardClockTest). Each reading is
    // bracketed by wall-clock readings, since this thread may be descheduled
    // between the two clocks.
    int previous = 0;
    Clock::time_point previousBefore = played;
    double worstStepExcess = 0.0;
    int rateStartPosition = -1;
    Clock::time_point rateStartBefore;
    Clock::time_point rateStartAfter;
    int rateEndPosition = 0;
    Clock::time_point rateEndBefore;
    Clock::time_point rateEndAfter;
    bool spectrumChecked = false;
    int readings = 0;
    while (msSince(played) < 1400.0) {
        const Clock::time_point before = Clock::now();
        const int position = FSOUND_Stream_GetTime(stream);
        const Clock::time_point after = Clock::now();
        ++readings;
        QVERIFY2(position >= previous, qPrintable(QString("clock went back from %1 to %2").arg(previous).arg(position)));
        if (previous > 0) {
            // One millisecond of rounding on each reading.
            const double longest = std::chrono::duration<double, std::milli>(after - previousBefore).count();
            worstStepExcess = std::max(worstStepExcess, (position - previous) - longest);
        }
        previous = position;
        previousBefore = before;

        if (position >= 100 && rateStartPosition < 0) {
            rateStartPosition = position;
            rateStartBefore = before;
            rateStartAfter = after;
        }
        if (rateStartPosition >= 0) {
            rateEndPosition = position;
            rateEndBefore = before;
            rateEndAfter = after;
        }

        if (!spectrumChecked && position >= 500) {
            spectrumChecked = true;
            const float* bands = FSOUND_DSP_GetSpectrum();
            // 1000 Hz lies at band 23.2 (21.5 Hz per band): the Hann window
            // puts about 0.95 there and about half into each neighbour.
            QCOMPARE(peakBand(bands), 23);
            QVERIFY2(bands[23] > 0.75f && bands[23] < 1.25f, qPrintable(QString::number(bands[23])));
            QVERIFY2(bands[22] > 0.2f && bands[22] < 0.7f, qPrintable(QString::number(bands[22])));
            QVERIFY2(bands[24] > 0.3f && bands[24] < 0.8f, qPrintable(QString::number(bands[24])));
            float far = 0.0f;
            for (int k = 0; k < 512; ++k)
                if (k < 20 || k > 26)
                    far = std::max(far, bands[k]);
            QVERIFY2(far < 0.02f, qPrintable(QString::number(far)));
        }
    }
    const double rateWallMs = std::chrono::duration<double, std::milli>(rateEndBefore - rateStartAfter).count();
    const double rateWallSlack = std::chrono::duration<double, std::milli>(
        (rateEndAfter - rateEndBefore) + (rateStartAfter - rateStartBefore)).count();
    const int rateClockMs = rateEndPosition - rateStartPosition;
    qInfo("clock %d ms over %.1f (+%.1f) ms of wall time; %d readings; step excess %.2f ms",
          rateClockMs, rateWallMs, rateWallSlack, readings, worstStepExcess);
    QVERIFY(readings > 1000);
    QVERIFY2(worstStepExcess <= 2.0, qPrintable(QString::number(worstStepExcess)));
    QVERIFY2(rateWallMs > 1000.0, qPrintable(QString::number(rateWallMs)));
#ifdef SOUND_SANITIZED
    const double tolerance = 0.15 * rateWallMs;
#else
    const double tolerance = 40.0;
#endif
    QVERIFY2(rateClockMs > rateWallMs / 2 - tolerance && rateClockMs < rateWallMs + rateWallSlack + tolerance,
             qPrintable(QString("clock %1 ms over %2 ms of wall time").arg(rateClockMs).arg(rateWallMs)));
    QVERIFY(spectrumChecked);
    QVERIFY2(previous < 2000, qPrintable(QString::number(previous)));
    QCOMPARE(end.calls.load(), 0);

    // The end comes once, after the whole 2 s were heard, on the layer's thread.
    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 1, 30000);
    const double endMs = msBetween(played, end.atNs.load());
    QVERIFY2(endMs >= earliestEndMs(2000.0) && endMs < 2000.0 + kLateMs, qPrintable(QString::number(endMs)));
    QVERIFY(end.thread.load() != QThread::currentThreadId());
    QCOMPARE(end.stream.load(), stream);
    QCOMPARE(FSOUND_Stream_GetTime(stream), 2000);
    spinFor(300.0);
    QCOMPARE(end.calls.load(), 1);
    QCOMPARE(FSOUND_Stream_GetTime(stream), 2000);
    QCOMPARE(sound::underrunCount(), underrunsBefore);

    // After the end the device plays silence.
    const float* bands = FSOUND_DSP_GetSpectrum();
    QVERIFY(*std::max_element(bands, bands + 512) < 1e-6f);
}

void SoundTest::silenceGivesAFlatSpectrum()
{
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("silence-44100-stereo.mp3").constData(), 0, 0, 0);
    QVERIFY(stream);
    EndRecord& end = keptEndRecord();
    FSOUND_Stream_SetEndCallback(stream, recordEnd, &end);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream) >= 300, 2000);
    const float* bands = FSOUND_DSP_GetSpectrum();
    QVERIFY(*std::max_element(bands, bands + 512) < 1e-3f);
    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 1, 3000);
}

void SoundTest::oddFilesPlayToTheirLength_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<int>("band"); // expected spectrum peak, -1 when too short to look

    // One second of tone each. Files without lame's gapless info also play
    // the encoder's delay and padding (up to ~160 ms at 8 kHz).
    QTest::newRow("22.05 kHz mono, 2 kHz") << fixture("tone-2k-22050-mono.mp3") << 995 << 1200 << 46;
    QTest::newRow("8 kHz mono, MPEG 2.5, 500 Hz") << fixture("tone-500-8000-mono.mp3") << 995 << 1200 << 12;
    QTest::newRow("48 kHz stereo, 3 kHz") << fixture("tone-3k-48000-stereo.mp3") << 995 << 1005 << 70;
    QTest::newRow("11.025 kHz stereo, MPEG 2.5, 1.5 kHz") << fixture("tone-1500-11025-stereo-mpeg25.mp3") << 995 << 1200 << 35;
    QTest::newRow("VBR without Xing, 700 Hz") << fixture("tone-700-vbr-noxing.mp3") << 995 << 1200 << 16;
    QTest::newRow("64 KB ID3v2 tag, 1.2 kHz") << fixture("tone-1200-big-id3v2.mp3") << 995 << 1200 << 28;
    // Cut mid-frame at half its bytes: plays what decodes, then ends.
    QTest::newRow("truncated, 440 Hz") << fixture("tone-440-truncated-half.mp3") << 400 << 560 << 10;
    // 300 samples: less than one device buffer.
    QTest::newRow("very short") << fixture("very-short-300-samples.mp3") << 6 << 7 << -1;
}

void SoundTest::oddFilesPlayToTheirLength()
{
    QFETCH(QByteArray, file);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(int, band);

    FSOUND_STREAM* stream = FSOUND_Stream_Open(file.constData(), 0, 0, 0);
    QVERIFY(stream);
    EndRecord& end = keptEndRecord();
    FSOUND_Stream_SetEndCallback(stream, recordEnd, &end);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    const Clock::time_point played = Clock::now();
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);

    if (band >= 0) {
        // The pitch shows the file was converted from its own rate to 44.1 kHz.
        QTRY_VERIFY_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream) >= minMs / 3, 30000);
        const float* bands = FSOUND_DSP_GetSpectrum();
        QCOMPARE(peakBand(bands), band);
        QVERIFY2(bands[band] > 0.3f, qPrintable(QString::number(bands[band])));
    }

    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 1, maxMs + 30000);
    const int length = FSOUND_Stream_GetTime(stream);
    QVERIFY2(length >= minMs && length <= maxMs, qPrintable(QString::number(length)));
    const double endMs = msBetween(played, end.atNs.load());
    QVERIFY2(endMs >= earliestEndMs(length) && endMs < length + kLateMs, qPrintable(QString::number(endMs)));
    QVERIFY(end.thread.load() != QThread::currentThreadId());
    spinFor(100.0);
    QCOMPARE(end.calls.load(), 1);
    QCOMPARE(FSOUND_Stream_GetTime(stream), length);
}

// The end is told from the report that first put the heard position there; a
// later report may hold the clock a few milliseconds short for a moment (a
// loaded server's latency grows), and the clock never steps back: it reaches
// exactly the end, and stays there.
constexpr int kEndSettlesMs = 5000;

void SoundTest::seekJumpsClockAndSound_data()
{
    // Pairs of (clock to wait for, position to move to).
    QTest::addColumn<QVector<QPoint>>("seeks");
    QTest::newRow("forward") << QVector<QPoint>{{200, 3300}};
    QTest::newRow("forward, back, forward") << QVector<QPoint>{{200, 3300}, {3450, 600}, {800, 3600}};
    QTest::newRow("back to the start") << QVector<QPoint>{{700, 0}, {200, 3700}};
    QTest::newRow("past the end") << QVector<QPoint>{{200, 9000}};
    QTest::newRow("just before the end") << QVector<QPoint>{{200, 3990}};
}

void SoundTest::seekJumpsClockAndSound()
{
    QFETCH(QVector<QPoint>, seeks);
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("steps-4s-44100-stereo.mp3").constData(), 0, 0, 0);
    QVERIFY(stream);
    EndRecord& end = keptEndRecord();
    FSOUND_Stream_SetEndCallback(stream, recordEnd, &end);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    const unsigned long underrunsBefore = sound::underrunCount();
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);

    int last = 0;
    Clock::time_point seekedAt;
    int target = 0;
    for (const QPoint& seek : seeks) {
        QVERIFY2(waitForClock(stream, seek.x(), last) >= 0.0, qPrintable(QString::number(last)));
        QCOMPARE(end.calls.load(), 0);
        const Clock::time_point beforeSeek = Clock::now();
        QCOMPARE(int(FSOUND_Stream_SetTime(stream, seek.y())), 1);
        seekedAt = Clock::now();
        target = std::min(seek.y(), kStepsLengthMs);
        // The new position at once, no smoothing across the seek: at the
        // target, or past it by no more than could be heard since.
        last = FSOUND_Stream_GetTime(stream);
        QVERIFY2(landedAt(last, target, msSince(beforeSeek)), qPrintable(QString::number(last)));
        if (target + 150 >= kStepsLengthMs)
            continue;
        // From there at real-time pace (the output's latency may hold it a
        // little at first), and the sound heard is the one at that position.
        const double took = waitForClock(stream, target + 150, last);
        QVERIFY2(took >= 140.0 && took < 150.0 + kLateMs, qPrintable(QString::number(took)));
        const float* bands = FSOUND_DSP_GetSpectrum();
        QVERIFY2(std::abs(peakBand(bands) - stepBand(last - 12)) <= 1,
                 qPrintable(QString("band %1 at %2 ms").arg(peakBand(bands)).arg(last)));
    }

    // The end still comes once, when the rest after the last seek was heard.
    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 1, kStepsLengthMs + 30000);
    const double endMs = msBetween(seekedAt, end.atNs.load());
    const double rest = kStepsLengthMs - target;
    QVERIFY2(endMs >= earliestEndMs(rest) && endMs < rest + kLateMs, qPrintable(QString::number(endMs)));
    QTRY_COMPARE_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream), kStepsLengthMs, kEndSettlesMs);
    spinFor(100.0);
    QCOMPARE(end.calls.load(), 1);
    QCOMPARE(sound::underrunCount(), underrunsBefore);
}

void SoundTest::pauseHoldsClockSoundAndEnd()
{
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("steps-4s-44100-stereo.mp3").constData(), 0, 0, 0);
    QVERIFY(stream);
    EndRecord& end = keptEndRecord();
    FSOUND_Stream_SetEndCallback(stream, recordEnd, &end);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);
    QCOMPARE(int(FSOUND_GetPaused(0)), 0);

    int last = 0;
    QVERIFY(waitForClock(stream, 600, last) >= 0.0);
    QCOMPARE(int(FSOUND_SetPaused(0, 1)), 1);
    QCOMPARE(int(FSOUND_GetPaused(0)), 1);
    const int atPause = FSOUND_Stream_GetTime(stream);
    // It stops with the sound, after what the output already had queued: a
    // device buffer on SDL, the server's ~60 ms on PulseAudio (played out
    // later on a loaded machine, never more of it).
    const int held = waitUntilStill(stream, 300.0);
    QVERIFY2(held >= atPause && held - atPause <= 100, qPrintable(QString("%1 -> %2").arg(atPause).arg(held)));
    spinFor(300.0);
    QCOMPARE(FSOUND_Stream_GetTime(stream), held);

    // Resumes from the same position at real-time pace.
    const Clock::time_point resuming = Clock::now();
    QCOMPARE(int(FSOUND_SetPaused(0, 0)), 1);
    QCOMPARE(int(FSOUND_GetPaused(0)), 0);
    last = FSOUND_Stream_GetTime(stream);
    // No more than the time since the resume (and a millisecond of rounding).
    QVERIFY2(last - held <= 1.0 + msSince(resuming), qPrintable(QString("%1 -> %2").arg(held).arg(last)));
    const double took = waitForClock(stream, held + 200, last);
    QVERIFY2(took >= 190.0 && took < 200.0 + kLateMs, qPrintable(QString::number(took)));
    const float* bands = FSOUND_DSP_GetSpectrum();
    QVERIFY(std::abs(peakBand(bands) - stepBand(last - 12)) <= 1);

    // Paused just before the end: the end waits for the resume. Paused
    // first, so no part of the last 50 ms plays however late this thread runs.
    FSOUND_SetPaused(0, 1);
    QCOMPARE(int(FSOUND_Stream_SetTime(stream, 3950)), 1);
    spinFor(600.0);
    QCOMPARE(end.calls.load(), 0);
    QVERIFY(FSOUND_Stream_GetTime(stream) < kStepsLengthMs);
    const Clock::time_point resumed = Clock::now();
    FSOUND_SetPaused(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 1, 30000);
    QVERIFY(msBetween(resumed, end.atNs.load()) < kLateMs);
    QTRY_COMPARE_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream), kStepsLengthMs, kEndSettlesMs);
    spinFor(100.0);
    QCOMPARE(end.calls.load(), 1);
}

// Music given a clock's line is heard on it: placed at once by the output's
// latency (the position and the step heard are the clock's), played on at
// the clock's pace, and moved with the clock when it steps.
void SoundTest::musicFollowsAClock()
{
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("steps-4s-44100-stereo.mp3").constData(), 0, 0, 0);
    QVERIFY(stream);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);
    const int64_t anchor = sound::steadyNowNs();
    sound::followClock(stream, anchor, 0.5, 0.0);
    // SDL's dummy driver plays at its timer's pace, which may be further off
    // real time than the rate makes up (under a sanitizer, by over 1 %): its
    // music then runs up to 50 ms off and is placed again.
    const bool server = QByteArray(sound::outputName()) == "pulse";
    const int boundMs = server ? 20 : 80;
    const auto clockMs = [&](double seconds, int64_t from) {
        return int(1000.0 * seconds + double(sound::steadyNowNs() - from) * 1e-6);
    };
    QTRY_VERIFY_WITH_TIMEOUT(sound::clockFollowing(stream).placements >= 1, 5000);
    spinFor(600.0);
    for (int i = 0; i < 5; ++i) {
        const int heard = FSOUND_Stream_GetTime(stream);
        const int clock = clockMs(0.5, anchor);
        QVERIFY2(std::abs(heard - clock) < boundMs, qPrintable(QString("heard %1 ms, clock %2 ms").arg(heard).arg(clock)));
        const float* bands = FSOUND_DSP_GetSpectrum();
        QVERIFY2(std::abs(peakBand(bands) - stepBand(heard - 12)) <= 1, qPrintable(QString::number(heard)));
        spinFor(150.0);
    }
    const sound::ClockFollowing following = sound::clockFollowing(stream);
    QVERIFY(following.active);
    if (server)
        QVERIFY2(std::fabs(following.errorSeconds) < 0.005, qPrintable(QString::number(following.errorSeconds)));
    QVERIFY(std::fabs(following.rate - 1.0) <= 0.001 + 1e-9);

    // The clock steps 1 s on: the music follows it, placed anew.
    const unsigned placed = following.placements;
    const int64_t stepped = sound::steadyNowNs();
    const double at = double(clockMs(0.5, anchor)) * 0.001 + 1.0;
    sound::followClock(stream, stepped, at, 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(sound::clockFollowing(stream).placements > placed, 5000);
    spinFor(600.0);
    const int heard = FSOUND_Stream_GetTime(stream);
    const int clock = clockMs(at, stepped);
    QVERIFY2(std::abs(heard - clock) < boundMs, qPrintable(QString("heard %1 ms, clock %2 ms").arg(heard).arg(clock)));
}

void SoundTest::seekBackAfterTheEndPlaysAgain()
{
    FSOUND_STREAM* stream = FSOUND_Stream_Open(fixture("steps-4s-44100-stereo.mp3").constData(), 0, 0, 0);
    QVERIFY(stream);
    EndRecord& end = keptEndRecord();
    FSOUND_Stream_SetEndCallback(stream, recordEnd, &end);
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    const unsigned long underrunsBefore = sound::underrunCount();
    QVERIFY(FSOUND_Stream_Play(-1, stream) >= 0);
    QCOMPARE(int(FSOUND_Stream_SetTime(stream, 3700)), 1);
    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream), kStepsLengthMs, kEndSettlesMs);
    // A seek to the end itself does not tell the end again.
    QCOMPARE(int(FSOUND_Stream_SetTime(stream, 9000)), 1);
    spinFor(100.0);
    QCOMPARE(end.calls.load(), 1);

    // Moved back after the end, the stream plays again from there at
    // real-time pace, with its own sound, and its end is told once more.
    const Clock::time_point beforeSeek = Clock::now();
    QCOMPARE(int(FSOUND_Stream_SetTime(stream, 3000)), 1);
    const Clock::time_point seekedAt = Clock::now();
    int last = FSOUND_Stream_GetTime(stream);
    QVERIFY2(landedAt(last, 3000, msSince(beforeSeek)), qPrintable(QString::number(last)));
    // Never faster than real time; a loaded machine may make it slower.
    const double took = waitForClock(stream, 3150, last, 15000.0);
    QVERIFY2(took >= 140.0, qPrintable(QString::number(took)));
    const float* bands = FSOUND_DSP_GetSpectrum();
    QVERIFY2(std::abs(peakBand(bands) - stepBand(last - 12)) <= 1,
             qPrintable(QString("band %1 at %2 ms").arg(peakBand(bands)).arg(last)));
    QTRY_COMPARE_WITH_TIMEOUT(end.calls.load(), 2, 15000);
    const double endMs = msBetween(seekedAt, end.atNs.load());
    QVERIFY2(endMs >= earliestEndMs(1000.0), qPrintable(QString::number(endMs)));
    QTRY_COMPARE_WITH_TIMEOUT(FSOUND_Stream_GetTime(stream), kStepsLengthMs, kEndSettlesMs);
    spinFor(100.0);
    QCOMPARE(end.calls.load(), 2);
    QCOMPARE(sound::underrunCount(), underrunsBefore);
}

void SoundTest::exitDoesNotWaitForASleepingEndCallback()
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(SOUND_EXIT_HELPER, {"exit", QString::fromLocal8Bit(fixture("very-short-300-samples.mp3"))});
    QVERIFY(helper.waitForStarted());
    // The helper returns from main as soon as its end callback has begun its
    // 60 s sleep; it must be gone long before that sleep is over (20 s is
    // ample for a loaded machine, and a process that waited would still be there).
    const bool finished = helper.waitForFinished(20000);
    if (!finished)
        helper.kill();
    QVERIFY(finished);
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QCOMPARE(helper.readAllStandardOutput(), QByteArray("returning from main\n"));
}

void SoundTest::ctrlCStillEndsTheProcess()
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper raises SIGINT, then sleeps and returns normally: only a
    // signal that was not swallowed makes it a crash.
    helper.start(SOUND_EXIT_HELPER, {"sigint"});
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(SoundTest)
#include "SoundTest.moc"
