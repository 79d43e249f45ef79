// The export's parts that need no drawing: frame counts and seeds, the music's
// spectrum and spans, the containers, FFmpeg's reasons in our messages and its
// warnings said once in our form, the
// range tag a render leaves in its file for a join, the progress text and the
// output file that is only ever there complete.
#include "ExportFixture.h"
#include "export/OutputFile.h"
#include "export/ProgressLine.h"
#include "export/ShowExporter.h"
#include "export/draw/FrameInputs.h"
#include "export/draw/WorkerPool.h"
#include "export/join/PartRange.h"
#include "export/media/ExportFormats.h"
#include "export/media/FFmpegLog.h"
#include "export/media/MediaWriter.h"
#include "export/media/MusicTrack.h"
#include "export/media/PartReader.h"
#include "show/Gorvak.h"
#include "sound/Mp3Decoder.h"
#include "sound/SpectrumFft.h"

#include <QFileInfo>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One Matroska file in memory with one packet that has no timestamps.
bool muxPacketWithoutTimestamps()
{
    // avformat_alloc_output_context2 fills this in, and the early return below needs no cleanup
    // because a failed call allocates nothing that stays.
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", nullptr) < 0)
        return false;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    // The dynamic buffer keeps the whole file in memory, so nothing on disk has to be removed. The
    // steps are chained with && so that a failure anywhere still reaches the cleanup below, which
    // copes with whatever was made up to then.
    bool muxed = stream && packet && avio_open_dyn_buf(&format->pb) >= 0;
    if (muxed) {
        // No encoder runs here. The muxer writes its track header from these parameters alone, so
        // the codec, its type and the picture size must be set before avformat_write_header.
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        stream->codecpar->width = 4;
        stream->codecpar->height = 4;
        stream->time_base = AVRational{1, 25};
        // av_new_packet gives the packet 16 bytes of its own and leaves pts and dts at
        // AV_NOPTS_VALUE. Setting either of them later would take away the warning this function
        // is there to provoke.
        muxed = avformat_write_header(format, nullptr) >= 0 && av_new_packet(packet, 16) == 0;
    }
    if (muxed) {
        // The payload is never decoded. It is filled so that the muxer does not read uninitialized
        // bytes.
        std::fill(packet->data, packet->data + 16, uint8_t(0x80));
        packet->flags |= AV_PKT_FLAG_KEY;
        // av_write_frame does not take over the packet's data, so the packet is still ours to free
        // below. The trailer comes last, after the packet has been written.
        muxed = av_write_frame(format, packet) >= 0 && av_write_trailer(format) >= 0;
    }
    av_packet_free(&packet);
    // avformat_free_context does not close pb. Closing the dynamic buffer ends the AVIOContext and
    // hands over its bytes, which the caller must release with av_free. pb is then cleared so that
    // the format holds no dangling pointer.
    if (format->pb) {
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(format->pb, &bytes);
        av_free(bytes);
        format->pb = nullptr;
    }
    // This frees the stream as well, which belongs to the format, so the stream has no cleanup of
    // its own.
    avformat_free_context(format);
    return muxed;
}

} // namespace

// Most tests here come in pairs: a _data() slot fills a table and the slot of the same name runs
// once for each row, fetching the columns by name and type. A column's name or type must therefore
// change in both places. The two members are filled once before the tests and are read, not
// changed, by them.
class ExportPartsTest : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase. The writer settings in ffmpegGivesItsReason hold a pointer to
    // it, so it has to outlive the writers made there.
    MusicTrack m_music;
    // The music as the sound layer's own decoder gives it, interleaved stereo.
    std::vector<float> m_decoded;

private slots:
    // Qt Test runs this before the other slots and runs none of them if it fails, so the tests
    // below may rely on loaded music and on m_decoded matching it in length.
    void initTestCase()
    {
        const QString path = Gorvak::musicPath(sourceDir() + QStringLiteral("/data"));
        QString error;
        QVERIFY2(m_music.load(path, &error), qPrintable(error));
        Mp3Decoder decoder;
        QVERIFY(decoder.open(QFile::encodeName(path).constData()));
        // Room for 8192 frames of two floats. read() is asked for frames, not floats, which is why
        // its result is doubled when the samples are appended.
        std::vector<float> chunk(8192 * 2);
        while (int got = decoder.read(chunk.data(), 8192))
            m_decoded.insert(m_decoded.end(), chunk.begin(), chunk.begin() + got * 2);
        // Two separate decodes must agree on the length. The tests below index m_decoded by frame
        // numbers taken from m_music, and a shorter m_decoded would be read past its end.
        QCOMPARE(m_music.frameCount(), int64_t(m_decoded.size() / 2));
        // The fixed times used below, up to just over 30 s, must lie within the music, and so must
        // a window that ends there.
        QVERIFY(m_music.duration() > 100.0);
    }

    // The core count sets the number of jobs, up to sixteen, and memory can lower it but not below
    // one.
    void workersFollowTheCoresAndTheMemory_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("jobs");
        constexpr qint64 kGiB = qint64(1) << 30;
        const QSize hd(1920, 1080);
        const QSize uhd(3840, 2160);
        QTest::newRow("one core draws alone") << 1 << 64 * kGiB << hd << 1;
        QTest::newRow("two cores, two workers") << 2 << 8 * kGiB << hd << 2;
        QTest::newRow("eight cores") << 8 << 32 * kGiB << uhd << 8;
        QTest::newRow("sixty-four cores, at most sixteen") << 64 << 256 * kGiB << hd << 16;
        // Half of 2 GiB is room for five workers at 1920x1080, four at 3840x2160.
        QTest::newRow("little memory, 1920x1080") << 16 << 2 * kGiB << hd << 5;
        QTest::newRow("little memory, 3840x2160") << 16 << 2 * kGiB << uhd << 4;
        // Half of 100 MiB is 50 MiB, which is less than a worker needs, yet the answer is 1 and
        // not 0: an export must still have something to draw it.
        QTest::newRow("almost none: one, drawn here") << 16 << 100 * (qint64(1) << 20) << hd << 1;
        // A negative amount stands for memory that could not be measured. It sets no limit, so the
        // six cores give six jobs.
        QTest::newRow("memory not known") << 6 << qint64(-1) << uhd << 6;
    }

    void workersFollowTheCoresAndTheMemory()
    {
        QFETCH(int, cores);
        QFETCH(qint64, available);
        QFETCH(QSize, size);
        QFETCH(int, jobs);
        // The cores and the memory are passed in, so the result does not depend on the machine
        // that runs the test.
        QCOMPARE(WorkerPool::automaticJobs(cores, available, size), jobs);
    }

    void frameCountCoversTheSpan_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("whole seconds") << 0.0 << 2.0 << 60 << qint64(120);
        // A span of 0.3 s at 30 frames/s is 9 frames. Neither 20.1 nor 20.4 is exact as a double,
        // and rounding their difference up without care could turn a tiny excess into a tenth
        // frame.
        QTest::newRow("from 20.1 to 20.4 at 30: decimals that are not exact") << 20.1 << 20.4 << 30 << qint64(9);
        // 1.01 s at 25 frames/s is 25.25 frames, which rounds up to 26.
        QTest::newRow("a part of a frame counts") << 0.0 << 1.01 << 25 << qint64(26);
        // 0.001 s at 24 frames/s is 0.024 of a frame, and a span that is not empty gives at least
        // one.
        QTest::newRow("less than a frame is one") << 5.0 << 5.001 << 24 << qint64(1);
        QTest::newRow("whole show with its tail") << 0.0 << 124.0 << 60 << qint64(7440);
    }

    void frameCountCoversTheSpan()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, fps);
        QFETCH(qint64, frames);
        QCOMPARE(qint64(PartRange::frameCountFor(from, to, fps)), frames);
        // The last frame lies inside the span, the one after it does not.
        QVERIFY(from + double(frames - 1) / fps < to);
        // The tolerance of a microsecond allows for the rounding of decimals: from plus frames /
        // fps can fall a few bits short of a `to` that it should equal.
        QVERIFY(from + double(frames) / fps >= to - 1e-6);
    }

    // The seed comes from the time in whole microseconds, so two doubles that differ in their last
    // bits must give the same one. Otherwise a part rendered from a typed start would draw other
    // random values than the same frames in a whole render.
    void seedDependsOnTheTimeAlone_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("frame");
        QTest::addColumn<double>("typed");
        QTest::newRow("20.1 + 9/30") << 20.1 << 30 << 9 << 20.4;
        // 7/60 s is 0.11666... s and the typed value is 0.116667 s. Both round to 116667
        // microseconds.
        QTest::newRow("0 + 7/60") << 0.0 << 60 << 7 << 0.116667;
        QTest::newRow("33.3 + 3/10") << 33.3 << 10 << 3 << 33.6;
    }

    void seedDependsOnTheTimeAlone()
    {
        QFETCH(double, from);
        QFETCH(int, fps);
        QFETCH(int, frame);
        QFETCH(double, typed);
        // A time reached by counting frames and the same time typed as a
        // decimal start the random sequence alike; the next frame does not.
        QCOMPARE(FrameInputs::randomSeedFor(from + double(frame) / fps), FrameInputs::randomSeedFor(typed));
        // Without this a seed that is the same for every time would pass. For 0 + 7/60 the next
        // frame is at 8/60 s, or 133333 microseconds, against 116667.
        QVERIFY(FrameInputs::randomSeedFor(from + double(frame + 1) / fps) != FrameInputs::randomSeedFor(typed));
    }

    void spectrumIsTheHeardWindowOfTheMusic_data()
    {
        QTest::addColumn<double>("seconds");
        // 0 silent, 1 sounding, -1 either.
        QTest::addColumn<int>("sounding");
        QTest::newRow("start: silence before the music") << 0.0 << 0;
        // The heard frame is floor(0.01 * 44100) = 441, and the part of the window before frame 0
        // counts as zeros. Whether the music already sounds there is left open, but the bands are
        // still compared.
        QTest::newRow("window reaches before the start") << 0.01 << -1;
        QTest::newRow("drop") << 20.5 << 1;
        // 30.00001 * 44100 is 1323000.441, which is rounded down to frame 1323000, so the fraction
        // of a sample has no effect.
        QTest::newRow("a time between two samples") << 30.00001 << 1;
        QTest::newRow("last window of the music") << -1.0 << -1;
        QTest::newRow("in the tail") << -2.0 << 0;
    }

    // The expected bands are worked out again from m_decoded with the same SpectrumFft, so what is
    // tested is which samples spectrumAt chooses, how it mixes them and how it pads them.
    void spectrumIsTheHeardWindowOfTheMusic()
    {
        QFETCH(double, seconds);
        QFETCH(int, sounding);
        // Negative rows count from the music's end.
        if (seconds == -1.0)
            seconds = m_music.duration();
        else if (seconds == -2.0)
            seconds = m_music.duration() + 1.0;
        float bands[SpectrumFft::kBands];
        m_music.spectrumAt(seconds, bands);

        // Live play: the kSize frames that end at the heard frame, rounded
        // down, mixed to mono, zeros where there is no music.
        const int64_t end = int64_t(std::floor(seconds * 44100));
        const int64_t frames = int64_t(m_decoded.size() / 2);
        float window[SpectrumFft::kSize];
        for (int i = 0; i < SpectrumFft::kSize; ++i) {
            const int64_t frame = end - SpectrumFft::kSize + i;
            // The range check comes first because frame can be negative, and the cast to size_t
            // would then make a huge index. The mean of left and right keeps the mono signal
            // within the range of the two channels.
            window[i] = frame >= 0 && frame < frames
                ? 0.5f * (m_decoded[size_t(frame) * 2] + m_decoded[size_t(frame) * 2 + 1])
                : 0.0f;
        }
        SpectrumFft fft;
        float expected[SpectrumFft::kBands];
        fft.compute(window, expected);
        float loudest = 0.0f;
        for (int k = 0; k < SpectrumFft::kBands; ++k) {
            // QCOMPARE on floats allows a small relative difference, but an expected value of
            // exactly 0 needs exactly 0. In silence the bands must therefore match to the bit.
            QCOMPARE(bands[k], expected[k]);
            loudest = std::max(loudest, bands[k]);
        }
        // The loudest band decides, since a sounding window may still have quiet bands. Rows with
        // -1 skip this check.
        if (sounding >= 0)
            QCOMPARE(loudest > 0.01f, sounding == 1);
    }

    void spanIsTheMusicWithSilenceAround()
    {
        const int64_t last = m_music.frameCount() - 1;
        // Room for four stereo frames: frame n of a copy lies at indexes 2n and 2n + 1.
        float stereo[8];
        // Frames -2 to 1. The two before the start fill indexes 0 to 3 with zeros, and the first
        // two frames of the music follow at 4 to 7.
        m_music.copy(-2, 4, stereo);
        QCOMPARE(stereo[0], 0.0f);
        QCOMPARE(stereo[3], 0.0f);
        QCOMPARE(stereo[4], m_decoded[0]);
        QCOMPARE(stereo[7], m_decoded[3]);
        // Frames last - 1 to last + 2. The last real frame lands at indexes 2 and 3, and the two
        // after the end are zeros from index 4 on.
        m_music.copy(last - 1, 4, stereo);
        QCOMPARE(stereo[2], m_decoded[size_t(last) * 2]);
        QCOMPARE(stereo[3], m_decoded[size_t(last) * 2 + 1]);
        QCOMPARE(stereo[4], 0.0f);
        QCOMPARE(stereo[7], 0.0f);
    }

    void musicFaultsAreNamed_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "missing";
        QTest::newRow("empty") << QByteArray("") << "unreadable";
        QTest::newRow("text") << QByteArray(4000, 'x') << "not MPEG audio";
    }

    void musicFaultsAreNamed()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("music.mp3"));
        // A null array means that no file is made at all, which isEmpty() could not tell from a
        // file without bytes. The QFile is local to this block, so its bytes are flushed and the
        // file is closed before load() reads it.
        if (!contents.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        MusicTrack music;
        QString error;
        QVERIFY(!music.load(path, &error));
        // The message begins with the path, so a caller can show it as it is without adding the
        // file's name.
        QCOMPARE(error, path + QStringLiteral(": ") + reason);
        QVERIFY(!music.isLoaded());
    }

    void containerFollowsTheExtension_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("mp4") << "show.mp4" << "";
        QTest::newRow("mkv") << "show.mkv" << "";
        // The extension is matched without regard to case.
        QTest::newRow("upper case") << "SHOW.MKV" << "";
        QTest::newRow("mov") << "show.mov" << "";
        QTest::newRow("webm") << "show.webm" << "";
        QTest::newRow("m4v") << "show.m4v" << "";
        QTest::newRow("avi") << "show.avi" << "unknown extension .avi (use .mp4, .m4v, .mov, .mkv or .webm)";
        QTest::newRow("none") << "show" << "no extension to choose the container by (use .mp4, .m4v, .mov, .mkv or .webm)";
        // The last dot of the whole path is in the folder's name. Taking what follows it would
        // give "d/show" as an extension, so only the file's own name may be searched.
        QTest::newRow("dot in a folder name only")
            << "clips.d/show" << "no extension to choose the container by (use .mp4, .m4v, .mov, .mkv or .webm)";
    }

    void containerFollowsTheExtension()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        QString reason;
        const bool known = MediaWriter::formatFor(file, &reason) != nullptr;
        QCOMPARE(known, error.isEmpty());
        QCOMPARE(reason, error);
    }

    // A failure of FFmpeg's libraries is one line of ours with FFmpeg's own
    // reason where it gave one (here libavcodec's, for a frame rate the
    // program never passes), and never the reason of an earlier writer.
    void ffmpegGivesItsReason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("H.264 at 0 frames/s") << "a.mp4" << 0 << ""
                                             << "cannot open the H.264 encoder: Invalid argument "
                                                "(libx264: The encoder timebase is not set.)";
        QTest::newRow("VP9 at 0 frames/s") << "a.webm" << 0 << ""
                                           << "cannot open the VP9 encoder: Invalid argument "
                                              "(libvpx-vp9: The encoder timebase is not set.)";
        // Opening /dev/full succeeds and writing to it fails with ENOSPC, so this failure comes
        // after the encoders have opened. The errno text is then the whole reason, with no part in
        // brackets from an encoder.
        QTest::newRow("a full device, FFmpeg silent") << "a.mkv" << 10 << "/dev/full"
                                                      << "writing failed: No space left on device";
    }

    // Opens a writer that must fail, then the writer of the row, and compares the second one's
    // message in full. A reason left over from the first would show there.
    void ffmpegGivesItsReason()
    {
        QFETCH(QString, file);
        QFETCH(int, fps);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A row that names no output writes into the temporary folder, which is removed with
        // everything in it when dir goes out of scope.
        const QByteArray path = QFile::encodeName(output.isEmpty() ? dir.filePath(QStringLiteral("out")) : output);
        MediaWriter::Settings settings;
        settings.size = QSize(160, 120);
        settings.music = &m_music;
        // One second of sound, to go with the fps frames, also one second, that are written below.
        settings.sampleCount = MusicTrack::kRate;
        {
            // Another writer's failure first, which FFmpeg gives a reason for.
            MediaWriter earlier;
            // A copy, so that the rate of 0 does not stay in the settings of the second writer.
            MediaWriter::Settings refused = settings;
            refused.fps = 0;
            const int descriptor = ::open(qPrintable(dir.filePath(QStringLiteral("earlier"))), O_RDWR | O_CREAT, 0600);
            QVERIFY(descriptor >= 0);
            QString reason;
            QVERIFY(!earlier.open(file, descriptor, refused, &reason));
            ::close(descriptor);
        }
        settings.fps = fps;
        // The writer is given an open descriptor and the test closes it again. The file name
        // passed to open() beside it need not exist and here is just "a.mp4" or the like.
        const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(descriptor >= 0);
        MediaWriter writer;
        QString reason;
        bool written = writer.open(file, descriptor, settings, &reason);
        // Four bytes for each pixel: 160 * 120 * 4 = 76800. The width is widened to size_t first
        // so that the product is not computed in int.
        const std::vector<unsigned char> frame(size_t(settings.size.width()) * settings.size.height() * 4, 0x80);
        // The loop stops at the first failure, so that a later call cannot replace the reason.
        // Writers collect data before it reaches the device, so a full device may show itself here
        // or not until finish(), and either will do.
        for (int i = 0; written && i < fps; ++i)
            written = writer.writeVideoFrame(frame.data(), &reason);
        if (written)
            written = writer.finish(&reason);
        ::close(descriptor);
        QVERIFY(!written);
        QCOMPARE(reason, error);
    }

    // FFmpeg's warnings reach standard error as lines of ours, once for each
    // text, from any thread; its errors stay for our own failure line; less
    // than a warning is not said.
    void ffmpegWarningsAreSaidOnce()
    {
        // From here on FFmpeg's messages go through our handler. It must be in place before the
        // captured block below, or FFmpeg would print them in its own form.
        FFmpegLog::install();
        FFmpegLog::clear();
        const QString unset = QStringLiteral("kalmorix: ffmpeg: matroska: Timestamps are unset in a packet for stream 0.");
        bool muxed = true;
        const QStringList lines = errorLinesOf([&] {
            // libavformat itself: a packet with no timestamps, in two files,
            // each of which warns once.
            for (int file = 0; file < 2; ++file)
                muxed = muxPacketWithoutTimestamps() && muxed;
            // An error is kept for lastError() and must not appear among the lines. The note after
            // it is below a warning and must leave no trace, neither as a line nor as the last
            // error.
            av_log(nullptr, AV_LOG_ERROR, "the reason of a failure\n");
            av_log(nullptr, AV_LOG_INFO, "a note for a log file\n");
            std::vector<std::thread> threads;
            // Four threads of 50 rounds with two warnings each log 400 warnings, which must come
            // out as five lines: the shared text once and one text of each thread's own.
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([t] {
                    for (int i = 0; i < 50; ++i) {
                        av_log(nullptr, AV_LOG_WARNING, "the same from every thread\n");
                        av_log(nullptr, AV_LOG_WARNING, "thread %d's own\n", t);
                    }
                });
            }
            // The threads are joined inside the captured block, so that no line can arrive after
            // the capture has ended.
            for (std::thread& thread : threads)
                thread.join();
        });
        QVERIFY2(muxed, qPrintable(FFmpegLog::lastError()));
        // libavformat's own (it also makes up the missing times and says so),
        // each once for the two files, then ours in the order logged.
        QStringList muxer;
        QStringList ours;
        for (const QString& line : lines)
            (line.startsWith(QStringLiteral("kalmorix: ffmpeg: matroska: ")) ? muxer : ours) << line;
        QVERIFY2(!muxer.isEmpty() && muxer.first().startsWith(unset), qPrintable(lines.join(QLatin1Char('|'))));
        // Sorting out duplicates in a set must not make the list shorter, or some text was said
        // for both files.
        QCOMPARE(QSet<QString>(muxer.begin(), muxer.end()).size(), muxer.size());
        QCOMPARE(ours.size(), 5);
        // Every thread logs the shared text before its own, so it comes first whichever thread is
        // ahead. The order of the other four is up to the scheduler, which is why they are sorted
        // before the comparison.
        QCOMPARE(ours[0], QStringLiteral("kalmorix: ffmpeg: the same from every thread"));
        QStringList own = ours.mid(1);
        own.sort();
        QCOMPARE(own, (QStringList{"kalmorix: ffmpeg: thread 0's own", "kalmorix: ffmpeg: thread 1's own",
                                   "kalmorix: ffmpeg: thread 2's own", "kalmorix: ffmpeg: thread 3's own"}));
        // The many warnings logged after the error have not replaced it, and its line break has
        // been taken off.
        QCOMPARE(FFmpegLog::lastError(), QStringLiteral("the reason of a failure"));
        FFmpegLog::clear();

        // A warning for every packet is said up to a point, then one line
        // says the rest are not.
        const QStringList flood = errorLinesOf([] {
            // The number in the text makes each warning a different one, so saying a text once
            // does not hold them back and the limit has to.
            for (int i = 0; i < 2 * FFmpegLog::kMostWarnings; ++i)
                av_log(nullptr, AV_LOG_WARNING, "packet %d fixed up\n", i);
        });
        // The closing line is counted here too. The range requires at least one packet before it
        // but does not fix how many are said.
        QVERIFY(flood.size() > 1 && flood.size() <= FFmpegLog::kMostWarnings);
        QCOMPARE(flood.last(), QStringLiteral("kalmorix: ffmpeg: %1 warnings said; the rest are not shown")
                                   .arg(FFmpegLog::kMostWarnings));
        QCOMPARE(flood.first(), QStringLiteral("kalmorix: ffmpeg: packet 0 fixed up"));
        // The limit holds beyond the captured call: a text that is new still gives no line in a
        // second capture.
        QCOMPARE(errorLinesOf([] { av_log(nullptr, AV_LOG_WARNING, "one more\n"); }), QStringList());
    }

    void rangeTagNamesTheSpan_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("endText");
        // 1200 frames at 60 frames/s last 20 s, so the part ends at 40 s. A time in whole
        // milliseconds is written with three decimals, while the row below needs all six.
        QTest::newRow("20 s at 60 frames/s") << 20.0 << qint64(1200) << 60
                                             << "kalmorix part: from 20000000 us, 1200 frames at 60 frames/s"
                                             << qint64(40000000) << "40.000";
        // 0.1 is not exact in binary; the tag holds whole microseconds.
        QTest::newRow("a start in decimals, a third of a second") << 0.1 << qint64(7) << 30
                                                                  << "kalmorix part: from 100000 us, 7 frames at 30 frames/s"
                                                                  << qint64(333333) << "0.333333";
        // A frame at 24 frames/s lasts 41666.67 microseconds, so the end is rounded to the nearest
        // one, 41667, and not cut off.
        QTest::newRow("one frame from the start") << 0.0 << qint64(1) << 24
                                                  << "kalmorix part: from 0 us, 1 frames at 24 frames/s" << qint64(41667)
                                                  << "0.041667";
    }

    void rangeTagNamesTheSpan()
    {
        QFETCH(double, from);
        QFETCH(qint64, frames);
        QFETCH(int, fps);
        QFETCH(QString, tag);
        QFETCH(qint64, end);
        QFETCH(QString, endText);
        const PartRange range = PartRange::fromSeconds(from, frames, fps);
        QCOMPARE(range.tag(), tag);
        QCOMPARE(qint64(range.endMicroseconds()), end);
        QCOMPARE(PartRange::secondsText(range.endMicroseconds()), endText);
        // The tag must survive being read back without loss, since a join has nothing but this
        // text to tell it where a part belongs.
        PartRange read;
        QVERIFY(PartRange::parse(tag, &read));
        QCOMPARE(read.fromMicroseconds(), range.fromMicroseconds());
        QCOMPARE(read.frames(), range.frames());
        QCOMPARE(read.fps(), fps);
    }

    void rangeTagRefusesOtherText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "";
        QTest::newRow("another program's comment") << "made with love";
        // Zero frames or a rate of zero would make a part with no length, or a division by zero
        // when its end is worked out.
        QTest::newRow("no frames") << "kalmorix part: from 20000000 us, 0 frames at 60 frames/s";
        QTest::newRow("no rate") << "kalmorix part: from 20000000 us, 10 frames at 0 frames/s";
        QTest::newRow("a negative start") << "kalmorix part: from -1 us, 10 frames at 60 frames/s";
        // The number is 99999999.999999 s, or about 1157 days. Refusing such starts keeps later
        // sums in microseconds far from overflow.
        QTest::newRow("a start past a year") << "kalmorix part: from 99999999999999 us, 10 frames at 60 frames/s";
        // The whole text has to match; a valid tag with something after it is refused.
        QTest::newRow("more after it") << "kalmorix part: from 0 us, 10 frames at 60 frames/s, and more";
        QTest::newRow("seconds, not microseconds") << "kalmorix part: from 20.5 us, 10 frames at 60 frames/s";
    }

    void rangeTagRefusesOtherText()
    {
        QFETCH(QString, text);
        // Set to values that no row contains, so that a parse that fails after storing some of the
        // fields is found out: a refused text must leave the range as it was.
        PartRange range(5, 6, 7);
        QVERIFY(!PartRange::parse(text, &range));
        QCOMPARE(range.tag(), PartRange(5, 6, 7).tag());
    }

    // The tag goes into every container through the writer and comes back
    // through the reader a join uses, with the picture's frames counted from
    // the part's first, whatever the container does to the start.
    void rangeTagSurvivesEveryContainer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("audio");
        int count = 0;
        // The rows come from the program's own table, so a format added there is tested here with
        // no change to this test.
        const ExportFormat* formats = exportFormats(&count);
        for (int i = 0; i < count; ++i) {
            const QString file = QStringLiteral("part.") + QLatin1String(formats[i].extension);
            QTest::newRow(qPrintable(file + QStringLiteral(", sound"))) << file << true;
            QTest::newRow(qPrintable(file + QStringLiteral(", no sound"))) << file << false;
        }
    }

    void rangeTagSurvivesEveryContainer()
    {
        QFETCH(QString, file);
        QFETCH(bool, audio);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(file);
        const int fps = 10;
        const int frames = 3;
        const PartRange range = PartRange::fromSeconds(20.0, frames, fps);
        MediaWriter::Settings settings;
        settings.size = QSize(64, 36);
        settings.fps = fps;
        // Three frames at 10 frames/s last 0.3 s. Multiplying before dividing, in 64 bits, keeps
        // the integer division from losing samples.
        settings.sampleCount = int64_t(frames) * MusicTrack::kRate / fps;
        settings.audio = audio;
        settings.comment = range.tag();
        // O_EXCL makes the call fail if the file already exists, so what is read back below can
        // only be what this writer wrote.
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        QVERIFY(descriptor >= 0);
        MediaWriter writer;
        QString error;
        bool written = writer.open(path, descriptor, settings, &error);
        const std::vector<unsigned char> frame(size_t(64) * 36 * 4, 0x60);
        for (int n = 0; written && n < frames; ++n)
            written = writer.writeVideoFrame(frame.data(), &error);
        written = written && writer.finish(&error);
        ::close(descriptor);
        QVERIFY2(written, qPrintable(error));

        PartReader reader;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QCOMPARE(reader.comment(), range.tag());
        QCOMPARE(reader.video()->width, 64);
        AVPacket* packet = av_packet_alloc();
        int64_t count = 0;
        bool keyFirst = false;
        // readVideo returns false at the end of the file and on a failure alike. The error text
        // tells them apart, which is why it is checked after the loop.
        while (reader.readVideo(packet, &error)) {
            // A part must begin with a key frame: after a join its first packet follows another
            // part's pictures, from which it cannot be decoded.
            if (count == 0)
                keyFirst = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            // Containers count time in units of their own, so pts is converted to frame numbers:
            // in Matroska's milliseconds the frames lie at 0, 100 and 200, which become 0, 1 and
            // 2. Comparing with the packet count also demands that packets come in the order they
            // are shown.
            QCOMPARE(qint64(av_rescale_q(packet->pts, reader.timeBase(), AVRational{1, fps})), qint64(count));
            ++count;
        }
        av_packet_free(&packet);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(count, int64_t(frames));
        QVERIFY(keyFirst);
    }

    // The README lists the formats as the table has them.
    void readmeListsTheFormats()
    {
        QFile readme(sourceDir() + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
        // Whole lines are compared, so a format line that is indented or wrapped in the README
        // fails as a missing one does.
        for (const QString& format : exportFormatLines())
            QVERIFY2(lines.contains(format), qPrintable(format));
    }

    void progressText_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // With no frame done there is no rate to divide by, so the time left is shown as dashes.
        QTest::newRow("start") << qint64(0) << qint64(600) << 0.0 << "frame 0/600, 0.0 frames/s, --:-- left";
        // 150 frames in 6 s are 25 frames/s, and the 450 that remain take 18 s.
        QTest::newRow("a quarter") << qint64(150) << qint64(600) << 6.0 << "frame 150/600, 25.0 frames/s, 0:18 left";
        // 7340 frames remain at 25 frames/s: 293.6 s, shown as 294 s or 4:54.
        QTest::newRow("minutes") << qint64(100) << qint64(7440) << 4.0 << "frame 100/7440, 25.0 frames/s, 4:54 left";
        QTest::newRow("done") << qint64(600) << qint64(600) << 20.0 << "frame 600/600, 30.0 frames/s, 0:00 left";
    }

    void progressText()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ProgressLine::text(done, total, seconds), text);
    }

    void outputFileAppearsOnlyWhenCommitted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        {
            // The block ends the life of the OutputFile before the folder is looked at, so the
            // checks after it also cover what its destructor does after a commit.
            OutputFile output(path);
            QString error;
            QVERIFY(output.create(&error));
            QVERIFY(QFileInfo::exists(output.temporaryPath()));
            QVERIFY(!QFileInfo::exists(path));
            QFile part(output.temporaryPath());
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("done");
            part.close();
            QVERIFY(output.commit(&error));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("done"));
        // The list must hold nothing but the final name, so the commit has left no temporary file
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("clip.mp4")});

        // Dropped without a commit: the part goes, the older file stays.
        {
            OutputFile output(path);
            QString error;
            QVERIFY(output.create(&error));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("clip.mp4")});

        OutputFile nowhere(dir.filePath(QStringLiteral("missing/clip.mp4")));
        QString error;
        QVERIFY(!nowhere.create(&error));
        // The reason comes without the path, which leaves the caller free to put the name the user
        // typed before it.
        QCOMPARE(error, QStringLiteral("no such file or directory"));
    }

    // The temporary file is always new: a file or a link that happens to have
    // a name like it is never opened, truncated or removed.
    void outputFileLeavesOtherFilesAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clip.mkv"));
        // The plainest name a temporary file could have. It is taken here on purpose, so that an
        // OutputFile which used a fixed name would hit it.
        const QString partial = path + QStringLiteral(".part");
        const QString victim = dir.filePath(QStringLiteral("victim"));
        for (const QString& file : {partial, victim}) {
            QFile bystander(file);
            QVERIFY(bystander.open(QIODevice::WriteOnly));
            bystander.write("not yours");
        }
        const QString link = dir.filePath(QStringLiteral("clip.mkv.link.part"));
        // Opening this link for writing would go through to the victim and truncate it, so the
        // victim's contents show whether links are followed.
        QVERIFY(QFile::link(victim, link));
        QString temporary;
        {
            OutputFile output(path);
            QString error;
            QVERIFY2(output.create(&error), qPrintable(error));
            temporary = output.temporaryPath();
            QVERIFY(temporary != partial && temporary != link);
            // The temporary file lies in the same folder as the output, so renaming it into place
            // does not have to cross file systems.
            QVERIFY(temporary.startsWith(path + QLatin1Char('.')) && temporary.endsWith(QStringLiteral(".part")));
            QVERIFY(output.descriptor() >= 0);
            // New files get 0666 less the umask, as any other.
            const mode_t mask = umask(0);
            // The mask can only be read by setting another, so the old one is put back at once. It
            // belongs to the whole process, and a file made in between would get no mask at all.
            umask(mask);
            struct stat status = {};
            QCOMPARE(fstat(output.descriptor(), &status), 0);
            // With the common mask 022 this is 0644. A file made privately, with 0600, and left so
            // would fail here.
            QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
            QCOMPARE(::write(output.descriptor(), "video", 5), ssize_t(5));
        }
        // Leaving the block without a commit has removed the temporary file although it had data
        // in it, and nothing has appeared under the final name.
        QVERIFY(!QFileInfo::exists(temporary));
        QVERIFY(!QFileInfo::exists(path));
        for (const QString& file : {partial, victim}) {
            QFile bystander(file);
            QVERIFY(bystander.open(QIODevice::ReadOnly));
            QCOMPARE(bystander.readAll(), QByteArray("not yours"));
        }
        QVERIFY(QFileInfo(link).isSymLink());

        // A file put in its place after it was made is not removed.
        {
            OutputFile output(path);
            QString error;
            QVERIFY(output.create(&error));
            temporary = output.temporaryPath();
            // The name stays the same but the file behind it is now another one, so the destructor
            // cannot go by the name alone when it decides what to remove.
            QVERIFY(QFile::remove(temporary));
            QFile other(temporary);
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.write("someone else's");
        }
        QVERIFY(QFileInfo::exists(temporary));
    }

    // No arithmetic on a number a user typed may overflow: checked by UBSan
    // (float-cast-overflow) in the sanitizer build.
    void hugeNumbersStayInRange_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("frames");
        const double huge = 1e300;
        const double infinite = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // 9007199254740992 is 2 to the power of 53, up to which a double holds every whole number.
        // The count is held to it before the conversion to an integer, which would be undefined
        // for 1e300 * 240.
        QTest::newRow("huge span") << 0.0 << huge << 240 << qint64(9007199254740992LL);
        QTest::newRow("infinite span") << 0.0 << infinite << 60 << qint64(9007199254740992LL);
        // Comparisons with NaN are false, so it passes through a limit written as a simple
        // comparison. It must end as one frame, as a span that runs backwards does.
        QTest::newRow("not a number") << 0.0 << nan << 60 << qint64(1);
        QTest::newRow("backwards") << huge << 0.0 << 60 << qint64(1);
        QTest::newRow("the show at 240") << 0.0 << 126.0 << 240 << qint64(30240);
    }

    void hugeNumbersStayInRange()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, fps);
        QFETCH(qint64, frames);
        QCOMPARE(qint64(PartRange::frameCountFor(from, to, fps)), frames);
        // Seeds from any time at all, and the same seed for a time as before.
        for (const double seconds : {from, to, -from, 1e19, -1e19, 4294.967296, 27.5}) {
            const unsigned int seed = FrameInputs::randomSeedFor(seconds);
            // Within a million seconds the time in microseconds is at most 1e12, so the plain
            // formula below cannot overflow and serves as the reference. Beyond that the call just
            // has to return without undefined behaviour.
            if (std::isfinite(seconds) && std::fabs(seconds) < 1e6)
                QCOMPARE(seed, static_cast<unsigned int>(std::llround(seconds * 1e6) & 0xffffffffLL));
        }
        // An end within the show is kept and any other becomes the show's end. NaN fails both
        // comparisons and so gives 126 as well, as the huge and the infinite ends do.
        QCOMPARE(ShowExporter::spanEnd(to, 126.0), to >= 0.0 && to <= 126.0 ? to : 126.0);
    }
};

// The guiless main makes a QCoreApplication, so the tests need no display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(ExportPartsTest)
#include "ExportPartsTest.moc"
