// Mp3Decoder's length of a file, which the show reports as its music's length:
// the frames that decoding the whole file gives, for every fixture (other
// rates, mono, VBR without a header, a big ID3 tag), and FSOUND's milliseconds.
#include "sound/Mp3Decoder.h"
#include "sound/fsound.h"

#include <QDir>
#include <QTest>

#include <vector>

class Mp3DecoderTest : public QObject
{
    Q_OBJECT

private:
    static int64_t decodedFrames(const QString& path)
    {
        Mp3Decoder decoder;
        if (!decoder.open(path.toLocal8Bit().constData()))
            return -1;
        std::vector<float> out(4096 * Mp3Decoder::kChannels);
        int64_t frames = 0;
        while (const int got = decoder.read(out.data(), 4096))
            frames += got;
        return frames;
    }

private slots:
    void lengthIsWhatDecodes_data()
    {
        QTest::addColumn<QString>("file");
        // A file cut short ends inside its last MPEG frame, which the scan
        // still counts whole: up to one frame (1152 samples) more.
        QTest::addColumn<int>("slack");
        const QStringList files = QDir(QStringLiteral(SOUND_FIXTURES)).entryList({QStringLiteral("*.mp3")});
        QVERIFY(files.size() >= 10);
        for (const QString& file : files)
            QTest::newRow(qPrintable(file)) << file << (file.contains(QLatin1String("truncated")) ? 1152 : 0);
    }

    void lengthIsWhatDecodes()
    {
        QFETCH(QString, file);
        QFETCH(int, slack);
        const QString path = QStringLiteral(SOUND_FIXTURES "/") + file;
        const int64_t decoded = decodedFrames(path);
        QVERIFY(decoded > 0);
        const int64_t length = Mp3Decoder::lengthOf(path.toLocal8Bit().constData());
        QVERIFY2(length >= decoded && length <= decoded + slack,
                 qPrintable(QStringLiteral("length %1, decoded %2").arg(length).arg(decoded)));

        FSOUND_STREAM* stream = FSOUND_Stream_Open(path.toLocal8Bit().constData(), 0, 0, 0);
        QVERIFY(stream);
        QCOMPARE(FSOUND_Stream_GetLengthMs(stream), int(length * 1000 / Mp3Decoder::kRate));
    }

    void noLengthWithoutAFile()
    {
        QCOMPARE(Mp3Decoder::lengthOf(SOUND_FIXTURES "/no-such-file.mp3"), int64_t(-1));
        QCOMPARE(Mp3Decoder::lengthOf(SOUND_FIXTURES), int64_t(-1));
        QCOMPARE(FSOUND_Stream_GetLengthMs(nullptr), 0);
    }
};

QTEST_GUILESS_MAIN(Mp3DecoderTest)
#include "Mp3DecoderTest.moc"
