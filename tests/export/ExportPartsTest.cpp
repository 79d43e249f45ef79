// The export's parts that need no drawing: frame counts and seeds, the music's
// spectrum and spans, the containers, the progress text and the output file
// that is only ever there complete.
#include "export/MediaWriter.h"
#include "export/MusicTrack.h"
#include "export/OutputFile.h"
#include "export/ProgressLine.h"
#include "export/ShowExporter.h"
#include "sound/Mp3Decoder.h"
#include "sound/SpectrumFft.h"
#include "ExportFixture.h"

#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <vector>

class ExportPartsTest : public QObject
{
    Q_OBJECT

private:
    MusicTrack m_music;
    // The music as the sound layer's own decoder gives it, interleaved stereo.
    std::vector<float> m_decoded;

private slots:
    void initTestCase()
    {
        const QString path = sourceDir() + QStringLiteral("/data/gorvakdritt.mp3");
        QString error;
        QVERIFY2(m_music.load(path, &error), qPrintable(error));
        Mp3Decoder decoder;
        QVERIFY(decoder.open(QFile::encodeName(path).constData()));
        std::vector<float> chunk(8192 * 2);
        while (int got = decoder.read(chunk.data(), 8192))
            m_decoded.insert(m_decoded.end(), chunk.begin(), chunk.begin() + got * 2);
        QCOMPARE(m_music.frameCount(), int64_t(m_decoded.size() / 2));
        QVERIFY(m_music.duration() > 100.0);
    }

    void frameCountCoversTheSpan_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("whole seconds") << 0.0 << 2.0 << 60 << qint64(120);
        QTest::newRow("from 20.1 to 20.4 at 30: decimals that are not exact") << 20.1 << 20.4 << 30 << qint64(9);
        QTest::newRow("a part of a frame counts") << 0.0 << 1.01 << 25 << qint64(26);
        QTest::newRow("less than a frame is one") << 5.0 << 5.001 << 24 << qint64(1);
        QTest::newRow("whole show with its tail") << 0.0 << 124.0 << 60 << qint64(7440);
    }

    void frameCountCoversTheSpan()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, fps);
        QFETCH(qint64, frames);
        QCOMPARE(qint64(ShowExporter::frameCountFor(from, to, fps)), frames);
        // The last frame lies inside the span, the one after it does not.
        QVERIFY(from + double(frames - 1) / fps < to);
        QVERIFY(from + double(frames) / fps >= to - 1e-6);
    }

    void seedDependsOnTheTimeAlone_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("frame");
        QTest::addColumn<double>("typed");
        QTest::newRow("20.1 + 9/30") << 20.1 << 30 << 9 << 20.4;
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
        QCOMPARE(ShowExporter::randomSeedFor(from + double(frame) / fps), ShowExporter::randomSeedFor(typed));
        QVERIFY(ShowExporter::randomSeedFor(from + double(frame + 1) / fps) != ShowExporter::randomSeedFor(typed));
    }

    void spectrumIsTheHeardWindowOfTheMusic_data()
    {
        QTest::addColumn<double>("seconds");
        // 0 silent, 1 sounding, -1 either.
        QTest::addColumn<int>("sounding");
        QTest::newRow("start: silence before the music") << 0.0 << 0;
        QTest::newRow("window reaches before the start") << 0.01 << -1;
        QTest::newRow("drop") << 20.5 << 1;
        QTest::newRow("a time between two samples") << 30.00001 << 1;
        QTest::newRow("last window of the music") << -1.0 << -1;
        QTest::newRow("in the tail") << -2.0 << 0;
    }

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
            window[i] = frame >= 0 && frame < frames
                ? 0.5f * (m_decoded[size_t(frame) * 2] + m_decoded[size_t(frame) * 2 + 1])
                : 0.0f;
        }
        SpectrumFft fft;
        float expected[SpectrumFft::kBands];
        fft.compute(window, expected);
        float loudest = 0.0f;
        for (int k = 0; k < SpectrumFft::kBands; ++k) {
            QCOMPARE(bands[k], expected[k]);
            loudest = std::max(loudest, bands[k]);
        }
        if (sounding >= 0)
            QCOMPARE(loudest > 0.01f, sounding == 1);
    }

    void spanIsTheMusicWithSilenceAround()
    {
        const int64_t last = m_music.frameCount() - 1;
        float stereo[8];
        m_music.copy(-2, 4, stereo);
        QCOMPARE(stereo[0], 0.0f);
        QCOMPARE(stereo[3], 0.0f);
        QCOMPARE(stereo[4], m_decoded[0]);
        QCOMPARE(stereo[7], m_decoded[3]);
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
        if (!contents.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        MusicTrack music;
        QString error;
        QVERIFY(!music.load(path, &error));
        QCOMPARE(error, path + QStringLiteral(": ") + reason);
        QVERIFY(!music.isLoaded());
    }

    void containerFollowsTheExtension_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("mp4") << "show.mp4" << "";
        QTest::newRow("mkv") << "show.mkv" << "";
        QTest::newRow("upper case") << "SHOW.MKV" << "";
        QTest::newRow("mov") << "show.mov" << "";
        QTest::newRow("avi") << "show.avi" << "unknown extension .avi (use .mp4 or .mkv)";
        QTest::newRow("webm") << "show.webm" << "unknown extension .webm (use .mp4 or .mkv)";
        QTest::newRow("none") << "show" << "no extension to choose the container by (use .mp4 or .mkv)";
        QTest::newRow("dot in a folder name only") << "clips.d/show" << "no extension to choose the container by (use .mp4 or .mkv)";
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

    void progressText_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << qint64(600) << 0.0 << "frame 0/600, 0.0 frames/s, --:-- left";
        QTest::newRow("a quarter") << qint64(150) << qint64(600) << 6.0 << "frame 150/600, 25.0 frames/s, 0:18 left";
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
            OutputFile output(path);
            QString error;
            QVERIFY(output.create(&error));
            QVERIFY(QFileInfo::exists(output.partPath()));
            QVERIFY(!QFileInfo::exists(path));
            QFile part(output.partPath());
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("done");
            part.close();
            QVERIFY(output.commit(&error));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("done"));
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
        QCOMPARE(error, QStringLiteral("no such file or directory"));
    }
};

QTEST_GUILESS_MAIN(ExportPartsTest)
#include "ExportPartsTest.moc"
