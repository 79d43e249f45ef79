// Export in-process, with no display and no audio device: still frames against
// the show's reference frames, short videos read back with FFmpeg's libraries,
// repeatable renders, and requests that must be refused without leaving a file;
// a frame OpenGL refuses, drawn here or by a drawing worker, fails the export
// with one line and leaves no file.
#include "ExportFixture.h"
#include "MediaReader.h"
#include "effects/RandomGenerator.h"
#include "export/ShowExporter.h"
#include "export/draw/FrameRenderer.h"
#include "export/media/MusicTrack.h"
#include "show/Gorvak.h"
#include "sound/SoundSeams.h"
#include "stage/BackLayerCache.h"
#include "support/GLTest.h"
#include "support/ReferenceFrames.h"

#include <QApplication>
#include <QColor>
#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>

namespace {

// The exporter with, on request, the reference frames' fixed inputs in place
// of the music's spectrum and the seeded random sequence.
class TestExporter : public ShowExporter
{
public:
    using ShowExporter::ShowExporter;
    // The exporter is shared by the whole test object, so a test that sets this has to clear it
    // again before its first check can return.
    bool fixedInputs = false;

protected:
    // Chooses the inputs of one frame. With fixedInputs the base class is not called at all, so
    // neither the music's spectrum nor the seeded sequence reaches the frame.
    void prepareFrame(double seconds) override
    {
        if (!fixedInputs) {
            // The random source belongs to the process, not to this object. One left over from an
            // earlier frame with fixed inputs has to go before the base class prepares its own, or
            // the frame would not draw from the seeded sequence.
            RandomGenerator::setSource(nullptr);
            ShowExporter::prepareFrame(seconds);
            return;
        }
        useReferenceInputs();
    }
};

// Fills in the fields a plain video needs. The wall, the worker program and the number of jobs
// keep the defaults of ExportSettings; tests that need them set them on the result.
ExportSettings videoSettings(const QString& file, QSize size, int fps, double from, double to)
{
    ExportSettings settings;
    settings.kind = ExportSettings::Kind::Video;
    settings.file = file;
    settings.size = size;
    settings.fps = fps;
    settings.from = from;
    settings.to = to;
    return settings;
}

// The moment goes into frameTime; from, to and fps belong to videos and keep their defaults here.
ExportSettings frameSettings(const QString& file, QSize size, double seconds)
{
    ExportSettings settings;
    settings.kind = ExportSettings::Kind::Frame;
    settings.file = file;
    settings.size = size;
    settings.frameTime = seconds;
    return settings;
}

// What GLErrorWorker does in its frames, for the frames drawn here: from
// 20.05 s on, a call OpenGL refuses.
void refuseFramesFrom2005(double seconds)
{
    // At 30 frames/s from 20.0 s, frames 0 and 1 fall at 20.000 and 20.033 s and pass; frame 2 at
    // 20.067 s is the first past the limit. The value 0xffff names no OpenGL capability, so
    // glEnable raises GL_INVALID_ENUM and changes no state.
    if (seconds > 20.05)
        glEnable(GLenum(0xffff));
}

// The top-level boxes of an MP4 or QuickTime file, in file order.
QStringList topLevelBoxes(const QString& path)
{
    // Walks from box header to box header without looking inside. A file that cannot be opened
    // gives an empty list, which the caller's check for moov and mdat then reports.
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    const QByteArray data = file.readAll();
    qint64 at = 0;
    // A header takes 8 bytes: a big-endian 32-bit size that counts the header itself, then a
    // four-letter type. Fewer bytes than that at the end are ignored.
    while (at + 8 <= data.size()) {
        // The casts to quint8 matter: QByteArray holds char, which may be signed, and a byte of
        // 0x80 or more would otherwise spread its sign over the higher bits.
        quint64 size = (quint64(quint8(data[at])) << 24) | (quint64(quint8(data[at + 1])) << 16)
            | (quint64(quint8(data[at + 2])) << 8) | quint64(quint8(data[at + 3]));
        boxes << QString::fromLatin1(data.mid(at + 4, 4));
        // A size of 1 says that the real size follows the type as a 64-bit number, as for an mdat
        // too large for 32 bits.
        if (size == 1 && at + 16 <= data.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i)
                size = (size << 8) | quint8(data[at + 8 + i]);
        }
        // A size below 8 cannot even cover the header. Size 0, which means that the box runs to
        // the end of the file, also stops here; without this the loop would stay at the same
        // offset for ever.
        if (size < 8)
            break;
        at += qint64(size);
    }
    return boxes;
}

// Linear interpolation from one sample rate to another.
std::vector<float> resampled(const std::vector<float>& samples, double fromRate, double toRate)
{
    std::vector<float> result;
    // The distance between two results, in source samples. From 48000 to 44100 Hz it is about
    // 1.088, so result 1 lies at 1.088 and mixes 0.912 of samples[1] with 0.088 of samples[2].
    const double step = fromRate / toRate;
    // The bound keeps samples[i + 1] inside the vector, and an empty or one-sample input gives an
    // empty result. One second at 48000 Hz, 48000 samples, becomes 44100.
    for (double at = 0.0; at + 1.0 < double(samples.size()); at += step) {
        const size_t i = size_t(at);
        const float fraction = float(at - double(i));
        result.push_back(samples[i] * (1.0f - fraction) + samples[i + 1] * fraction);
    }
    return result;
}

// The lag (in samples, positive when the file's sound comes late) at which the
// file's sound best matches the music, and how well (normalised correlation).
void bestLag(const std::vector<float>& file, const std::vector<float>& music, int maxLag, int* lag, double* score)
{
    // A stretch from the middle, clear of the encoder's ramp at either end.
    const int length = 22050;
    // Starting maxLag further in keeps the index valid for negative shifts. With maxLag 2048,
    // start is 4096 and the file is read from sample 2048 to 28193, the music from 4096 to 26145.
    // Nothing is checked here, so callers must pass sounds at least that long; the shortest span
    // compared lasts one second, about 44100 samples.
    const int start = maxLag + 2048;
    *score = -2.0;
    // Tries each whole-sample shift in turn. The music's stretch stays put and the file's slides,
    // so a sound that comes 100 samples late matches at shift 100.
    for (int shift = -maxLag; shift <= maxLag; ++shift) {
        double product = 0.0;
        double fileEnergy = 0.0;
        double musicEnergy = 0.0;
        for (int i = 0; i < length; ++i) {
            const double a = file[size_t(start + shift + i)];
            const double b = music[size_t(start + i)];
            product += a * b;
            fileEnergy += a * a;
            musicEnergy += b * b;
        }
        // Dividing by both energies takes loudness out of the score, which lies between -1 and 1.
        // The tiny term keeps silence from dividing zero by zero: it scores 0 instead.
        const double value = product / std::sqrt(fileEnergy * musicEnergy + 1e-30);
        // The starting score of -2 is below any correlation, so the first shift is taken and lag
        // gets a value. Between equal scores the earlier, lower shift stays.
        if (value > *score) {
            *score = value;
            *lag = shift;
        }
    }
}

// The mean of each channel over the whole picture, rounded down. The image must have pixels, since
// the sums are divided by their number.
QColor averageColour(const QImage& image)
{
    // One 32-bit QRgb per pixel, whatever the image was loaded as, so that the scan lines can be
    // read through the cast below.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 sums[3] = {};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            sums[0] += qRed(line[x]);
            sums[1] += qGreen(line[x]);
            sums[2] += qBlue(line[x]);
        }
    }
    const qint64 count = qint64(rgb.width()) * rgb.height();
    return QColor(int(sums[0] / count), int(sums[1] / count), int(sums[2] / count));
}

} // namespace

// The tests share one renderer and one exporter, made in initTestCase and used by all the slots in
// turn, so a test that changes either (fixed inputs, a draw hook) puts it back before its checks.
// Most tests export into the work folder and read the result back. A failed QVERIFY or QCOMPARE
// returns from the slot at once, which is why restoring comes first.
class ExportGLTest : public QObject
{
    Q_OBJECT

private:
    // The folder and what the tests wrote go when this object does. It is also the process's
    // current folder from initTestCase on.
    QTemporaryDir m_workDir;
    // Declared before the exporter, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the renderer outlives its user even if cleanupTestCase does not run.
    std::unique_ptr<FrameRenderer> m_renderer;
    std::unique_ptr<TestExporter> m_exporter;

    QString workFile(const QString& name) const { return m_workDir.filePath(name); }

private slots:
    // The renderer's context stays current on this thread: no error left there.
    void cleanup()
    {
        if (!m_renderer)
            return;
        // Runs after each test function, so an error left pending is charged to the test that
        // caused it and not to a later one.
        const QString errors = drainGLErrors();
        QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("OpenGL errors pending: ") + errors));
    }

    void initTestCase()
    {
        // What CI has: no display server of any kind.
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(m_workDir.isValid());
        QVERIFY(copyShowData(m_workDir));
        // From here on relative paths such as "data" count from the work folder, so the data has
        // to be copied already. KALMORIX_SOURCE_DIR must be an absolute path, or the reference
        // images would no longer be found.
        QVERIFY(QDir::setCurrent(m_workDir.path()));
        m_renderer = std::make_unique<FrameRenderer>();
        m_exporter = std::make_unique<TestExporter>(m_renderer.get());
    }

    void cleanupTestCase()
    {
        // The exporter goes first, as it was given the renderer's bare pointer.
        m_exporter.reset();
        m_renderer.reset();
        // The still-frame test may have left the fixed random source in place; nothing after the
        // tests should draw from it.
        RandomGenerator::setSource(nullptr);
    }

    void stillFramesMatchReferenceImages_data()
    {
        // The rows come from the shared list of reference frames, which supplies the milliseconds
        // column fetched below.
        addReferenceFrameRows();
    }

    void stillFramesMatchReferenceImages()
    {
        QFETCH(int, milliseconds);
        m_exporter->fixedInputs = true;
        const QString file = workFile(QStringLiteral("still-%1.png").arg(milliseconds));
        const int status = m_exporter->renderFrame(frameSettings(file, QSize(400, 300), milliseconds * 0.001));
        // Switched back before the first check: a QCOMPARE that fails returns at once, and the
        // later tests would then render with the fixed inputs.
        m_exporter->fixedInputs = false;
        QCOMPARE(status, 0);
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".part")));

        const QImage frame(file);
        const QString name = QStringLiteral("frame-%1.png").arg(milliseconds);
        const QImage expected(sourceDir() + QStringLiteral("/tests/show/reference/") + name);
        QVERIFY(!expected.isNull());
        // A still that could not be read is a null image of size 0 by 0 and fails here, before the
        // pixels are compared.
        QCOMPARE(frame.size(), expected.size());
        // The same thresholds as the show's own reference test.
        const ImageDifference difference = compareImages(frame, expected);
        const bool close = difference.isClose(frame.size());
        // The picture is saved before the check below ends the test, and to the build folder,
        // because the work folder is deleted when the test program ends.
        if (!close) {
            const QString failed
                = QDir(qEnvironmentVariable("KALMORIX_BINARY_DIR")).filePath(QStringLiteral("failed-export-") + name);
            frame.save(failed);
            qWarning("frame written to %s (max %d, mean %.3f, %lld pixels off)", qPrintable(failed), difference.max,
                     difference.mean, difference.bigCount);
        }
        QVERIFY(close);
    }

    void videoHoldsTheSpanAndTheMusic_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        // The number of pictures expected: 1.5 s at 30 frames/s gives 45, and 1.25 s at 24 gives
        // 30.
        QTest::addColumn<int>("frames");
        // The container is named as FFmpeg's demuxer names itself, one string for the whole
        // family, so it does not tell MP4 from QuickTime.
        QTest::newRow("mp4, 30 frames/s, slices") << "slices.mp4" << "mov,mp4,m4a,3gp,3g2,mj2" << QSize(160, 120) << 30
                                                  << 40.0 << 41.5 << 45;
        QTest::newRow("mkv, 24 frames/s, wide, drop") << "drop.mkv" << "matroska,webm" << QSize(192, 108) << 24
                                                      << 20.5 << 21.75 << 30;
        // 0.99 s at 25 frames/s is 24.75 frames long, and 25 are expected: the broken frame at the
        // end still gets a picture.
        QTest::newRow("mp4, span not a whole number of frames") << "odd.mp4" << "mov,mp4,m4a,3gp,3g2,mj2"
                                                                << QSize(96, 72) << 25 << 30.01 << 31.0 << 25;
    }

    // Renders a span, reads the file back and checks it from the outside in: container and codecs,
    // then picture times, then the length of the sound, and last that the sound is the right piece
    // of music at the right moment.
    void videoHoldsTheSpanAndTheMusic()
    {
        QFETCH(QString, file);
        QFETCH(QString, container);
        QFETCH(QSize, size);
        QFETCH(int, fps);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, frames);

        const QString path = workFile(file);
        QCOMPARE(m_exporter->renderVideo(videoSettings(path, size, fps, from, to)), 0);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));

        MediaContents contents;
        QString error;
        QVERIFY2(MediaReader::read(path, &contents, &error), qPrintable(error));
        QCOMPARE(contents.container, container);
        QCOMPARE(contents.videoCodec, QStringLiteral("h264"));
        QCOMPARE(contents.pixelFormat, QStringLiteral("yuv420p"));
        QCOMPARE(contents.size, size);
        QCOMPARE(contents.frameRate, double(fps));
        // A wrong count has to end the test here, because the checks below index the frame times
        // up to this number.
        QCOMPARE(contents.frames.size(), frames);
        // Matroska cannot start below zero, so it moves every stream later
        // by the AAC encoder's priming; what counts is the spacing and that
        // sound and picture moved together (below).
        const double videoStart = contents.frameTimes[0];
        // The priming is 1024 samples, about 0.023 s at 44100 Hz, so a start below 0.03 s leaves
        // room for it but not for a whole frame's delay.
        QVERIFY2(videoStart >= 0.0 && videoStart < 0.03, qPrintable(QString::number(videoStart)));
        // Matroska usually stores times in whole milliseconds: at 24 frames/s frame 1 belongs at
        // 41.67 ms and is stored as 42. The tolerance of 2 ms allows for such rounding at both
        // ends.
        for (int n = 0; n < frames; ++n)
            QVERIFY2(std::abs(contents.frameTimes[n] - videoStart - double(n) / fps) < 0.002,
                     qPrintable(QString::number(n)));
        QVERIFY2(std::abs(contents.duration - videoStart - double(frames) / fps) < 1.0 / fps,
                 qPrintable(QString::number(contents.duration)));

        QCOMPARE(contents.audioCodec, QStringLiteral("aac"));
        QCOMPARE(contents.audioRate, 44100);
        QCOMPARE(contents.audioChannels, 2);
        // Counted from the frames and not from the span asked for: the third row's 25 frames last
        // 1.0 s and want 44100 samples, where 0.99 s would give 43659.
        const double expectedSamples = double(frames) / fps * 44100;
        // Give or take the encoder's priming and its last, padded frame.
        QVERIFY2(std::abs(double(contents.mono.size()) - expectedSamples) <= 2048,
                 qPrintable(QStringLiteral("%1 samples").arg(contents.mono.size())));

        // The sound is the music from `from` on, level with the picture: the
        // sample decoded at the first picture's time is the music at `from`.
        MusicTrack music;
        QVERIFY(music.load(Gorvak::musicPath(QStringLiteral("data")), &error));
        // The music's sample that should be the file's first. If the picture starts 0.023 s after
        // the sound, that is 1014 samples before `from`; for a `from` of 40.0 s, sample 1764000,
        // it gives 1762986. The file's sample 1014, heard with the first picture, is then the
        // music at `from`.
        const int64_t first = int64_t(std::llround(from * 44100))
            - int64_t(std::llround((videoStart - contents.audioStart) * 44100));
        // Left and right alternate, so the buffer holds two floats for each sample, while copy is
        // given the number of samples.
        std::vector<float> stereo(contents.mono.size() * 2);
        music.copy(first, int(contents.mono.size()), stereo.data());
        std::vector<float> reference(contents.mono.size());
        for (size_t i = 0; i < reference.size(); ++i)
            reference[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        int lag = 0;
        double score = 0.0;
        bestLag(contents.mono, reference, 2048, &lag, &score);
        QVERIFY2(score > 0.95, qPrintable(QString::number(score)));
        // Sound and picture may be apart by up to one frame: 1470 samples at 30 frames/s, 1837 at
        // 24. Both lie inside the 2048 searched, so a larger lag can show itself.
        QVERIFY2(std::abs(lag) <= 44100 / fps, qPrintable(QStringLiteral("lag %1 samples").arg(lag)));
    }

    void rendersAreRepeatable_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("mp4") << "mp4";
        // Matroska's identifiers are random unless the muxer is told otherwise.
        QTest::newRow("mkv") << "mkv";
        QTest::newRow("webm") << "webm";
    }

    // Both renders go through the same exporter, so this also checks that the first leaves nothing
    // behind that changes the second.
    void rendersAreRepeatable()
    {
        QFETCH(QString, extension);
        // The slices jitter and the noise flickers from the random sequence.
        const QString first = workFile(QStringLiteral("first.") + extension);
        const QString second = workFile(QStringLiteral("second.") + extension);
        QCOMPARE(m_exporter->renderVideo(videoSettings(first, QSize(160, 120), 30, 40.25, 40.6)), 0);
        QCOMPARE(m_exporter->renderVideo(videoSettings(second, QSize(160, 120), 30, 40.25, 40.6)), 0);
        MediaContents a;
        MediaContents b;
        QString error;
        QVERIFY(MediaReader::read(first, &a, &error));
        QVERIFY(MediaReader::read(second, &b, &error));
        // 0.35 s at 30 frames/s is 10.5 frames, and the half frame at the end counts as one.
        QCOMPARE(a.frames.size(), 11);
        QCOMPARE(b.frames.size(), a.frames.size());
        for (int n = 0; n < a.frames.size(); ++n) {
            QVERIFY2(a.frames[n] == b.frames[n], qPrintable(QStringLiteral("frame %1").arg(n)));
            // Each frame draws anew: neighbours differ, so equality above means something.
            if (n > 0)
                QVERIFY(a.frames[n] != a.frames[n - 1]);
        }
        QCOMPARE(a.mono, b.mono);
        QFile firstFile(first);
        QFile secondFile(second);
        QVERIFY(firstFile.open(QIODevice::ReadOnly) && secondFile.open(QIODevice::ReadOnly));
        // The strictest check comes last: equal bytes also cover identifiers and times in the
        // container. When the pictures or the sound differ, the checks above have already said
        // where.
        QVERIFY2(firstFile.readAll() == secondFile.readAll(), "the two files differ");
    }

    void backLayersAreKeptOffscreen()
    {
        // Past the cache's steady frames, the still back of the picture is
        // copied rather than drawn again, offscreen as on screen.
        const BackLayerCache& cache = m_renderer->backLayerCache();
        // The cache lives in the shared renderer and may have counted copies for earlier tests, so
        // only the increase counts.
        const int copies = cache.copies();
        const double from = 30.0;
        // Fifteen frames more than the cache waits for. The divisor is the frame rate passed to
        // the render below, and the two have to stay equal.
        const double to = from + double(BackLayerCache::kSteadyFrames + 15) / 30.0;
        QCOMPARE(m_exporter->renderVideo(videoSettings(workFile(QStringLiteral("cached.mp4")), QSize(320, 180), 30,
                                                       from, to)),
                 0);
        QVERIFY2(cache.copies() > copies, qPrintable(QStringLiteral("%1 copies").arg(cache.copies() - copies)));
    }

    // A render of a wall's tile is that part of the wall's picture: each
    // frame, within the encoding's loss, the wall's still at its time cut to
    // the tile, and far from the tile's size drawn as a screen of its own.
    void aTileRenderIsItsPartOfTheWall()
    {
        const double from = 40.2;
        const int fps = 30;
        const QSize tile(240, 240);
        // The right-hand one of two tiles, as columns count from 0. With tiles 240 wide and 16 for
        // the bezel, its part of the wall's picture starts at x = 256 and ends at 496.
        WallTile wall;
        wall.columns = 2;
        wall.column = 1;
        wall.bezelX = 16;
        const QString video = workFile(QStringLiteral("tile.mp4"));
        ExportSettings settings = videoSettings(video, tile, fps, from, from + 0.2);
        settings.wall = wall;
        QCOMPARE(m_exporter->renderVideo(settings), 0);
        MediaContents contents;
        QString error;
        QVERIFY(MediaReader::read(video, &contents, &error));
        QCOMPARE(contents.size, tile);
        QCOMPARE(contents.frames.size(), 6);
        for (int n : {1, 4}) {
            const double time = from + double(n) / fps;
            const QString wallStill = workFile(QStringLiteral("wall-%1.png").arg(n));
            QCOMPARE(m_exporter->renderFrame(frameSettings(wallStill, wall.wallSize(tile), time)), 0);
            const QImage part = QImage(wallStill).copy(tile.width() + wall.bezelX, 0, tile.width(), tile.height());
            const QString alone = workFile(QStringLiteral("alone-%1.png").arg(n));
            QCOMPARE(m_exporter->renderFrame(frameSettings(alone, tile, time)), 0);
            const double partMean = compareImages(part, contents.frames[n]).mean;
            const double aloneMean = compareImages(QImage(alone), contents.frames[n]).mean;
            // A ratio needs no fixed figure for the encoding's loss: if the tile drawn alone is
            // off by 20 on average, the wall's part must be off by less than 4. A tile drawn as a
            // screen of its own would turn the two round and fail.
            QVERIFY2(partMean < 0.2 * aloneMean,
                     qPrintable(QStringLiteral("frame %1: %2 from the wall's part, %3 from the tile alone")
                                    .arg(n)
                                    .arg(partMean)
                                    .arg(aloneMean)));
        }
    }

    void stillFrameEqualsTheVideoFrameAtItsTime()
    {
        // A beat's pulse: the slices jitter, so each frame looks different.
        const double from = 40.2;
        const int fps = 30;
        const QSize size(320, 240);
        const QString video = workFile(QStringLiteral("pulse.mp4"));
        QCOMPARE(m_exporter->renderVideo(videoSettings(video, size, fps, from, from + 0.3)), 0);
        MediaContents contents;
        QString error;
        QVERIFY(MediaReader::read(video, &contents, &error));
        QCOMPARE(contents.frames.size(), 9);

        // Taken from the start, the middle and the very end of the nine frames, so a drift that
        // grows along the video would show.
        for (int n : {2, 5, 8}) {
            const QString still = workFile(QStringLiteral("pulse-%1.png").arg(n));
            QCOMPARE(m_exporter->renderFrame(frameSettings(still, size, from + double(n) / fps)), 0);
            const QImage picture(still);
            int closest = -1;
            double closestMean = 1e9;
            double runnerUpMean = 1e9;
            for (int i = 0; i < contents.frames.size(); ++i) {
                const double mean = compareImages(picture, contents.frames[i]).mean;
                if (mean < closestMean) {
                    // The former best becomes second best before it is overwritten. With means 5,
                    // 3 and 4 the closest ends as 3 and the runner-up as 4, which arrives through
                    // the other branch.
                    runnerUpMean = closestMean;
                    closestMean = mean;
                    closest = i;
                } else if (mean < runnerUpMean) {
                    runnerUpMean = mean;
                }
            }
            // A video one frame early or late would be closest at n - 1 or n + 1 and fail here.
            QCOMPARE(closest, n);
            // What is left is the encoding's loss on the sparkling noise, clearly
            // below the change to any other frame.
            QVERIFY2(closestMean < 0.8 * runnerUpMean,
                     qPrintable(QStringLiteral("%1 against %2").arg(closestMean).arg(runnerUpMean)));
            // Colours survive the trip through yuv420p: no range or matrix mix-up.
            const QColor stillColour = averageColour(picture);
            const QColor videoColour = averageColour(contents.frames[n]);
            QVERIFY2(qAbs(stillColour.red() - videoColour.red()) <= 3
                         && qAbs(stillColour.green() - videoColour.green()) <= 3
                         && qAbs(stillColour.blue() - videoColour.blue()) <= 3,
                     qPrintable(stillColour.name() + QLatin1Char(' ') + videoColour.name()));
        }
    }

    // A web page can start an MP4 before it has the whole file: the index
    // (moov) comes before the media (mdat).
    void mp4FilesStartWithTheirIndex_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("mp4") << "fast.mp4";
        QTest::newRow("m4v") << "fast.m4v";
        QTest::newRow("mov") << "fast.mov";
    }

    void mp4FilesStartWithTheirIndex()
    {
        QFETCH(QString, file);
        const QString path = workFile(file);
        QCOMPARE(m_exporter->renderVideo(videoSettings(path, QSize(96, 72), 25, 30.0, 30.6)), 0);
        const QStringList boxes = topLevelBoxes(path);
        // Both boxes must be present before their order means anything: indexOf gives -1 for a
        // missing one, and a missing moov would then count as coming first.
        QVERIFY2(boxes.contains(QStringLiteral("moov")) && boxes.contains(QStringLiteral("mdat")),
                 qPrintable(boxes.join(' ')));
        QVERIFY2(boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")),
                 qPrintable(boxes.join(' ')));
        // And it still plays: every frame is there.
        MediaContents contents;
        QString error;
        QVERIFY2(MediaReader::read(path, &contents, &error), qPrintable(error));
        // 0.6 s at 25 frames/s.
        QCOMPARE(contents.frames.size(), 15);
    }

    // WebM: VP9 and Opus at 48 kHz, the music resampled, level with the
    // picture, and the picture the show's.
    void webmHoldsVp9AndOpus()
    {
        const double from = 40.2;
        const int fps = 30;
        const QSize size(160, 120);
        const QString path = workFile(QStringLiteral("web.webm"));
        QCOMPARE(m_exporter->renderVideo(videoSettings(path, size, fps, from, from + 1.0)), 0);
        MediaContents contents;
        QString error;
        QVERIFY2(MediaReader::read(path, &contents, &error), qPrintable(error));
        QCOMPARE(contents.container, QStringLiteral("matroska,webm"));
        QCOMPARE(contents.videoCodec, QStringLiteral("vp9"));
        QCOMPARE(contents.pixelFormat, QStringLiteral("yuv420p"));
        QCOMPARE(contents.size, size);
        QCOMPARE(contents.frames.size(), 30);
        const double videoStart = contents.frameTimes[0];
        for (int n = 0; n < contents.frames.size(); ++n)
            QVERIFY2(std::abs(contents.frameTimes[n] - videoStart - double(n) / fps) < 0.002,
                     qPrintable(QString::number(n)));
        QCOMPARE(contents.audioCodec, QStringLiteral("opus"));
        QCOMPARE(contents.audioRate, 48000);
        QCOMPARE(contents.audioChannels, 2);
        QVERIFY2(std::abs(double(contents.mono.size()) - 48000) <= 2048,
                 qPrintable(QStringLiteral("%1 samples").arg(contents.mono.size())));

        // Back at the music's rate, the sound is the music from `from` on.
        const std::vector<float> sound = resampled(contents.mono, 48000.0, 44100.0);
        MusicTrack music;
        QVERIFY(music.load(Gorvak::musicPath(QStringLiteral("data")), &error));
        // The sound was brought to 44100 Hz before this, so the position, the buffers and the lag
        // below are all in the music's own samples. The start times are in seconds and need no
        // conversion.
        const int64_t first = int64_t(std::llround(from * 44100))
            - int64_t(std::llround((videoStart - contents.audioStart) * 44100));
        std::vector<float> stereo(sound.size() * 2);
        music.copy(first, int(sound.size()), stereo.data());
        std::vector<float> reference(sound.size());
        for (size_t i = 0; i < reference.size(); ++i)
            reference[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        int lag = 0;
        double score = 0.0;
        bestLag(sound, reference, 2048, &lag, &score);
        // Lower than the 0.95 asked of AAC, since the linear interpolation adds a loss of its own
        // to the codec's.
        QVERIFY2(score > 0.9, qPrintable(QString::number(score)));
        QVERIFY2(std::abs(lag) <= 44100 / fps, qPrintable(QStringLiteral("lag %1 samples").arg(lag)));

        const QString still = workFile(QStringLiteral("web-5.png"));
        QCOMPARE(m_exporter->renderFrame(frameSettings(still, size, from + 5.0 / fps)), 0);
        const QColor stillColour = averageColour(QImage(still));
        const QColor videoColour = averageColour(contents.frames[5]);
        QVERIFY2(qAbs(stillColour.red() - videoColour.red()) <= 4 && qAbs(stillColour.green() - videoColour.green()) <= 4
                     && qAbs(stillColour.blue() - videoColour.blue()) <= 4,
                 qPrintable(stillColour.name() + QLatin1Char(' ') + videoColour.name()));
    }

    // Status 2 stands for a request refused for what it asks, status 1 for a place that cannot be
    // written.
    void refusedRequestsLeaveNoFile_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown extension") << true << "show.avi" << QSize(160, 120) << 0.0 << 2;
        QTest::newRow("no extension") << true << "show" << QSize(160, 120) << 0.0 << 2;
        QTest::newRow("picture extension for a video") << true << "show.png" << QSize(160, 120) << 0.0 << 2;
        // In yuv420p one colour sample covers two by two pixels, so odd sides do not fit.
        QTest::newRow("odd width") << true << "odd.mp4" << QSize(161, 120) << 0.0 << 2;
        QTest::newRow("odd height") << true << "odd.mkv" << QSize(160, 121) << 0.0 << 2;
        QTest::newRow("from after the end of the show") << true << "late.mp4" << QSize(160, 120) << 500.0 << 2;
        QTest::newRow("odd width for VP9") << true << "odd.webm" << QSize(161, 120) << 0.0 << 2;
        // Both sides are even, so it is the size and not an odd side that is refused.
        QTest::newRow("larger than the codecs take") << true << "big.mkv" << QSize(8194, 4352) << 0.0 << 2;
        QTest::newRow("still frame after the end of the show") << false << "late.png" << QSize(160, 120) << 500.0 << 2;
        QTest::newRow("missing folder") << true << "no/such/folder/show.mp4" << QSize(160, 120) << 0.0 << 1;
        // The name has a proper extension, but the test makes a folder of that name first.
        QTest::newRow("a folder") << true << "clips.mp4" << QSize(160, 120) << 0.0 << 1;
        QTest::newRow("still frame not PNG") << false << "still.jpg" << QSize(160, 120) << 0.0 << 2;
        QTest::newRow("still frame in a missing folder") << false << "no/such/still.png" << QSize(160, 120) << 0.0 << 1;
    }

    void refusedRequestsLeaveNoFile()
    {
        QFETCH(bool, video);
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(double, from);
        QFETCH(int, status);
        // Made for the row that names a folder. mkpath also succeeds when the folder is already
        // there, so repeating it for the other rows does no harm.
        QVERIFY(QDir(m_workDir.path()).mkpath(QStringLiteral("clips.mp4")));
        const QString path = workFile(file);
        // True for the folder's row, where the folder must survive the refusal; in the others
        // nothing may appear.
        const bool existed = QFileInfo::exists(path);
        const ExportSettings settings
            = video ? videoSettings(path, size, 30, from, -1.0) : frameSettings(path, size, from);
        // Goes through run, which takes both kinds of settings, so stills and videos are refused
        // by the same road.
        QCOMPARE(m_exporter->run(settings), status);
        QCOMPARE(QFileInfo::exists(path), existed);
        QCOMPARE(QDir(m_workDir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden | QDir::System),
                 QStringList());
    }

    // Frame 2 of 20 s at 30 frames/s is the first OpenGL refuses, whether
    // this process draws it or a worker (GLErrorWorker) does.
    void aFrameOpenGLRefusesWritesNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("line");
        // Frame 2 lies at 20 + 2/30 s, printed as 20.067.
        const QString frame2 = QStringLiteral(
            "kalmorix: cannot draw offscreen: OpenGL error GL_INVALID_ENUM in the frame at 20.067 s");
        QTest::newRow("a video drawn here") << "refused.mkv" << 1 << frame2;
        QTest::newRow("a video drawn by two workers") << "refused.mp4" << 2 << frame2;
        // A count of 0 jobs marks the still frame in this table; it is not passed on to the
        // exporter.
        QTest::newRow("a still frame") << "refused.png" << 0
                                       << "kalmorix: cannot draw offscreen: OpenGL error GL_INVALID_ENUM in the "
                                          "frame at 21.000 s";
    }

    void aFrameOpenGLRefusesWritesNothing()
    {
        QFETCH(QString, file);
        QFETCH(int, jobs);
        QFETCH(QString, line);
        const QString path = workFile(file);
        QVERIFY(!QFileInfo::exists(path));
        ExportSettings settings = jobs == 0 ? frameSettings(path, QSize(160, 90), 21.0)
                                            : videoSettings(path, QSize(160, 90), 30, 20.0, 20.5);
        // Only the workers' row names a program and a number of jobs; the row with 1 job keeps the
        // defaults and is drawn in this process.
        if (jobs > 1) {
            settings.workerProgram = QStringLiteral(GL_ERROR_WORKER);
            settings.jobs = jobs;
        }
        // The hook reaches frames drawn by this renderer only. Workers are processes of their own,
        // and GLErrorWorker brings its own refusal.
        m_renderer->setDrawHook(&refuseFramesFrom2005);
        // errorLinesOf returns without calling the function when it cannot open its temporary
        // file; the status then stays -1 and the check below fails.
        int status = -1;
        const QStringList lines = errorLinesOf([&] { status = m_exporter->run(settings); });
        // Taken off before the checks, as a failed one returns and later tests draw with the same
        // renderer.
        m_renderer->setDrawHook(nullptr);
        QCOMPARE(status, 1);
        // Exactly one line: a second message, from a worker or from FFmpeg, fails the test too.
        QCOMPARE(lines, QStringList{line});
        QVERIFY(!QFileInfo::exists(path));
        // The pattern catches names made by adding to the file's own, such as refused.mkv.part.
        QCOMPARE(QDir(m_workDir.path()).entryList({file + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System),
                 QStringList());
        // The renderer draws again once OpenGL does.
        QString error;
        // A renderer that is not open is not asked to draw. In the workers' row this process may
        // have had no frame to draw at all.
        QVERIFY2(!m_renderer->isOpen() || m_renderer->draw(20.0, &error), qPrintable(error));
    }

    // A worker that leaves before drawing (here a program that does nothing)
    // is said as it ended; when its end cannot be read (SIGCHLD ignored: the
    // kernel reaps it), that is said, never a status it did not give.
    void aWorkerThatLeavesIsSaidAsItEnded_data()
    {
        QTest::addColumn<bool>("ignoreChildren");
        QTest::addColumn<QString>("line");
        // %1 stands for the output path, which is known only once the work folder exists; the test
        // fills it in.
        QTest::newRow("its status read") << false
                                         << "kalmorix: cannot write %1: drawing worker 0 ended with status 0 before "
                                            "its frames were drawn";
        QTest::newRow("its status lost") << true
                                         << "kalmorix: cannot write %1: cannot wait for drawing worker 0: No child "
                                            "processes";
    }

    void aWorkerThatLeavesIsSaidAsItEnded()
    {
        QFETCH(bool, ignoreChildren);
        QFETCH(QString, line);
        const QString path = workFile(QStringLiteral("left.mkv"));
        ExportSettings settings = videoSettings(path, QSize(160, 90), 30, 20.0, 20.5);
        // It ends at once with status 0, without drawing anything.
        settings.workerProgram = QStringLiteral("/bin/true");
        settings.jobs = 2;
        struct sigaction ignore = {};
        // The default is set explicitly for the other row, because an ignored SIGCHLD is inherited
        // from the program that started the test and would lose the status there as well.
        ignore.sa_handler = ignoreChildren ? SIG_IGN : SIG_DFL;
        struct sigaction before = {};
        // Keeps the former handling, which is put back right after the run and before any check
        // can return.
        QCOMPARE(::sigaction(SIGCHLD, &ignore, &before), 0);
        int status = -1;
        const QStringList lines = errorLinesOf([&] { status = m_exporter->run(settings); });
        ::sigaction(SIGCHLD, &before, nullptr);
        QCOMPARE(status, 1);
        // Two workers leave, but only one line is expected, and it names worker 0.
        QCOMPARE(lines, QStringList{line.arg(path)});
        QCOMPARE(QDir(m_workDir.path()).entryList({QStringLiteral("left.mkv*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void failedRenderKeepsTheOlderFile()
    {
        const QString path = workFile(QStringLiteral("keep.mp4"));
        {
            // The block closes the older file, so its bytes are written out before the render
            // starts.
            QFile older(path);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older");
        }
        // Refused with status 2, as the table of refused requests expects of a start after the end
        // of the show. The older file must come through with its content untouched.
        QCOMPARE(m_exporter->renderVideo(videoSettings(path, QSize(160, 120), 30, 400.0, -1.0)), 2);
        QFile older(path);
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older"));
    }
};

int main(int argc, char** argv)
{
    // As the program's export road does: no window system at all.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    // Qt picks its platform plugin while this object is built, so both variables have to be set
    // before it; initTestCase checks that the choice took effect.
    QApplication app(argc, argv);
    ExportGLTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ExportGLTest.moc"
