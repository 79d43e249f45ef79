// The built program's --join, run as a user would with no display and no
// audio device: halves of a span rendered apart and joined match the span
// rendered whole, picture for picture and in the sound across the join;
// --no-audio leaves the sound stream out; parts that do not fit together, or
// a part that is the output itself (by its name, another path, a hard link or
// a symbolic link), are refused with one line naming the part, and nothing is
// written or changed.
#include "ExportFixture.h"
#include "ProgramRun.h"
#include "MediaReader.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <unistd.h>

namespace {

// Every entry of a folder with what it holds: a link's target, a file's
// bytes (hashed), so a file replaced under its own name shows.
QStringList fingerprints(const QString& folder)
{
    QStringList result;
    for (const QString& name : entries(folder)) {
        const QFileInfo info(QDir(folder).filePath(name));
        QString print = name;
        if (info.isSymLink()) {
            print += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                return {};
            print += QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        }
        result.append(print);
    }
    return result;
}

// A copy of `from` with one run of bytes changed for another of the same length.
bool copyEdited(const QString& from, const QString& to, const QByteArray& was, const QByteArray& becomes)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = source.readAll();
    if (was.size() != becomes.size() || data.count(was) != 1)
        return false;
    data.replace(was, becomes);
    QFile target(to);
    return target.open(QIODevice::WriteOnly) && target.write(data) == data.size();
}

// The mean difference of the colour channels, 0 to 255.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255.0;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qRed(left[x]) - qRed(right[x])) + std::abs(qGreen(left[x]) - qGreen(right[x]))
                + std::abs(qBlue(left[x]) - qBlue(right[x]));
        }
    }
    return double(sum) / (3.0 * a.width() * a.height());
}

// The sample of a file's sound heard with its picture's time `seconds`.
int64_t sampleAt(const MediaContents& contents, double seconds)
{
    const double videoStart = contents.frameTimes.isEmpty() ? 0.0 : contents.frameTimes.first();
    return int64_t(std::llround((videoStart + seconds - contents.audioStart) * contents.audioRate));
}

// The longest run of samples within [first, first + count) that are silent.
int longestSilence(const std::vector<float>& mono, int64_t first, int count)
{
    int longest = 0;
    int run = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t at = first + i;
        const bool silent = at < 0 || at >= int64_t(mono.size()) || std::abs(mono[size_t(at)]) < 1e-5f;
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The halves and the whole: 320x180 at 30 frames/s.
const QStringList kPicture = {"--size", "320x180", "--fps", "30"};
// The small parts of the refused joins: 160x90 at 10 frames/s.
const QStringList kSmall = {"--size", "160x90", "--fps", "10"};

} // namespace

class ExportJoinProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_workDir;

    QString workFile(const QString& name) const { return m_workDir.filePath(name); }

    bool render(const QString& file, const QStringList& options, double from, double to)
    {
        const Run run = runProgram(m_workDir.path(), QStringList{"--render", file} + options
                                                         + QStringList{"--from", QString::number(from), "--to",
                                                                       QString::number(to)});
        if (run.status != 0)
            qWarning("%s: %s", qPrintable(file), qPrintable(run.errorLines.join(QLatin1Char('|'))));
        return run.status == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        QVERIFY(copyShowData(m_workDir));
        // A span rendered whole and in two halves, one of them in another
        // container; a part without sound after them.
        QVERIFY(render(QStringLiteral("whole.mp4"), kPicture, 20.0, 22.0));
        QVERIFY(render(QStringLiteral("half1.mp4"), kPicture, 20.0, 21.0));
        QVERIFY(render(QStringLiteral("half2.mkv"), kPicture, 21.0, 22.0));
        QVERIFY(render(QStringLiteral("silent.mp4"), kPicture + QStringList{"--no-audio"}, 22.0, 23.0));
        // Parts that do not fit against r1.mp4 (30 s to 31 s).
        QVERIFY(render(QStringLiteral("r1.mp4"), kSmall, 30.0, 31.0));
        QVERIFY(render(QStringLiteral("r2.mp4"), kSmall, 31.0, 32.0));
        QVERIFY(render(QStringLiteral("big.mp4"), {"--size", "320x180", "--fps", "10"}, 31.0, 32.0));
        QVERIFY(render(QStringLiteral("fps20.mp4"), {"--size", "160x90", "--fps", "20"}, 31.0, 32.0));
        QVERIFY(render(QStringLiteral("hole.mp4"), kSmall, 31.5, 32.5));
        QVERIFY(render(QStringLiteral("overlap.mp4"), kSmall, 30.5, 31.5));
        QVERIFY(render(QStringLiteral("web.webm"), kSmall, 31.0, 32.0));
        QVERIFY(render(QStringLiteral("at100.mp4"), kSmall, 100.0, 101.0));
        // The tag changed in place: gone, a frame count that is not the
        // file's, a range past the end of the show.
        QVERIFY(copyEdited(workFile("r2.mp4"), workFile("untagged.mp4"), "kalmorix part:", "kalmorix pert:"));
        QVERIFY(copyEdited(workFile("r2.mp4"), workFile("lying.mp4"), "10 frames at", "11 frames at"));
        QVERIFY(copyEdited(workFile("at100.mp4"), workFile("late.mp4"), "from 100000000 us", "from 900000000 us"));
        // Other names of r1.mp4.
        QVERIFY(QFile::link(QStringLiteral("r1.mp4"), workFile("link-r1.mp4")));
        QCOMPARE(::link(QFile::encodeName(workFile("r1.mp4")).constData(),
                        QFile::encodeName(workFile("hard-r1.mp4")).constData()),
                 0);
        QFile notes(workFile(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a video\n") > 0);
        notes.close();
        // Joined once, to be joined again.
        const Run once = runProgram(m_workDir.path(), {"--join", "once.mkv", "half1.mp4", "half2.mkv"});
        QCOMPARE(once.status, 0);
    }

    void halvesJoinedMatchTheWhole_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("container");
        // How many samples the sound may lie off the picture's time: none in
        // MP4; Matroska keeps times to the millisecond (44 samples).
        QTest::addColumn<int>("slack");
        QTest::newRow("into mp4") << "joined.mp4" << "mov,mp4,m4a,3gp,3g2,mj2" << 0;
        QTest::newRow("into mkv") << "joined.mkv" << "matroska,webm" << 44;
    }

    void halvesJoinedMatchTheWhole()
    {
        QFETCH(QString, file);
        QFETCH(QString, container);
        QFETCH(int, slack);
        // Named out of order: the join goes by their start.
        const Run run = runProgram(m_workDir.path(), {"--join", file, "half2.mkv", "half1.mp4"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.output.isEmpty());
        QCOMPARE(run.errorLines,
                 QStringList{QStringLiteral("kalmorix: wrote %1: 60 frames, 320x180 at 30 frames/s, 2.000 s from "
                                            "20.000 s, joined from 2 parts")
                                 .arg(file)});

        const MediaContents whole = MediaReader::read(workFile(QStringLiteral("whole.mp4")));
        const MediaContents joined = MediaReader::read(workFile(file));
        QCOMPARE(joined.container, container);
        QCOMPARE(joined.comment, QStringLiteral("kalmorix part: from 20000000 us, 60 frames at 30 frames/s"));
        QCOMPARE(joined.videoCodec, QStringLiteral("h264"));
        QCOMPARE(joined.size, QSize(320, 180));
        QCOMPARE(joined.frameRate, 30.0);
        QCOMPARE(whole.frames.size(), 60);
        QCOMPARE(joined.frames.size(), whole.frames.size());
        for (int n = 0; n < joined.frames.size(); ++n)
            QVERIFY2(std::abs(joined.frameTimes[n] - joined.frameTimes[0] - n / 30.0) < 0.002,
                     qPrintable(QStringLiteral("frame %1 at %2 s").arg(n).arg(joined.frameTimes[n])));

        // Each picture is the whole's, give or take the encoder's loss, and
        // none is shifted: it is nearer the whole's same frame than the
        // frame before or after, where those differ.
        int neighboursApart = 0;
        for (int n = 0; n < joined.frames.size(); ++n) {
            const double same = meanDifference(joined.frames[n], whole.frames[n]);
            QVERIFY2(same < 5.0, qPrintable(QStringLiteral("frame %1 off by %2").arg(n).arg(same)));
            for (const int m : {n - 1, n + 1}) {
                if (m < 0 || m >= whole.frames.size() || meanDifference(whole.frames[n], whole.frames[m]) < 1.0)
                    continue;
                ++neighboursApart;
                const double other = meanDifference(joined.frames[n], whole.frames[m]);
                QVERIFY2(same < other, qPrintable(QStringLiteral("frame %1: %2 from the whole's, %3 from its frame %4")
                                                      .arg(n)
                                                      .arg(same)
                                                      .arg(other)
                                                      .arg(m)));
            }
        }
        QVERIFY2(neighboursApart > 60, qPrintable(QString::number(neighboursApart)));

        // The sound across the join, 21 s of the show, is the whole's: the
        // same samples at the same times, and no silence the whole lacks.
        QCOMPARE(joined.audioCodec, QStringLiteral("aac"));
        QCOMPARE(joined.audioRate, whole.audioRate);
        const int window = whole.audioRate / 2;
        const int64_t wholeFirst = sampleAt(whole, 0.75);
        QVERIFY(wholeFirst >= 0 && wholeFirst + window <= int64_t(whole.mono.size()));
        // The joined file's sound where it lies nearest the whole's.
        int64_t joinedFirst = -1;
        double nearest = 0.0;
        for (int lag = -slack; lag <= slack; ++lag) {
            const int64_t first = sampleAt(joined, 0.75) + lag;
            if (first < 0 || first + window > int64_t(joined.mono.size()))
                continue;
            double distance = 0.0;
            for (int i = 0; i < window; ++i) {
                const double apart = double(joined.mono[size_t(first + i)]) - whole.mono[size_t(wholeFirst + i)];
                distance += apart * apart;
            }
            if (joinedFirst < 0 || distance < nearest) {
                joinedFirst = first;
                nearest = distance;
            }
        }
        QVERIFY2(joinedFirst >= 0, "the joined file's sound does not reach the join");
        double energy = 0.0;
        float largest = 0.0f;
        for (int i = 0; i < window; ++i) {
            const float heard = whole.mono[size_t(wholeFirst + i)];
            energy += double(heard) * heard;
            largest = std::max(largest, std::abs(joined.mono[size_t(joinedFirst + i)] - heard));
        }
        QVERIFY2(std::sqrt(energy / window) > 0.01, "the whole is quiet there: no test of the join");
        QVERIFY2(largest < 1e-3f, qPrintable(QStringLiteral("samples apart by %1").arg(largest)));
        QVERIFY2(longestSilence(joined.mono, joinedFirst, window) <= longestSilence(whole.mono, wholeFirst, window),
                 qPrintable(QStringLiteral("%1 silent samples").arg(longestSilence(joined.mono, joinedFirst, window))));
    }

    // With --no-audio a render and a join hold the picture alone; a part with
    // sound, a part without, and a joined file join alike.
    void noAudioWritesThePictureAlone_data()
    {
        QTest::addColumn<QStringList>("join");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("tag");
        QTest::newRow("render") << QStringList() << "silent.mp4"
                                << "kalmorix part: from 22000000 us, 30 frames at 30 frames/s";
        QTest::newRow("a joined file and a silent part, joined")
            << QStringList{"--join", "again.mp4", "--no-audio", "silent.mp4", "once.mkv"} << "again.mp4"
            << "kalmorix part: from 20000000 us, 90 frames at 30 frames/s";
    }

    void noAudioWritesThePictureAlone()
    {
        QFETCH(QStringList, join);
        QFETCH(QString, file);
        QFETCH(QString, tag);
        if (!join.isEmpty()) {
            const Run run = runProgram(m_workDir.path(), join);
            QCOMPARE(run.status, 0);
            QCOMPARE(run.errorLines.size(), 1);
            QVERIFY2(run.errorLines.first().endsWith(QStringLiteral("joined from 2 parts")),
                     qPrintable(run.errorLines.first()));
        }
        const MediaContents contents = MediaReader::read(workFile(file));
        QCOMPARE(contents.comment, tag);
        QCOMPARE(contents.videoCodec, QStringLiteral("h264"));
        QCOMPARE(contents.audioStreams, 0);
        QVERIFY(contents.mono.empty());
        // The frames the tag counts.
        QCOMPARE(qint64(contents.frames.size()), tag.section(QLatin1Char(' '), 5, 5).toLongLong());
    }

    void refusedJoinsWriteNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        using A = QStringList;
        QTest::newRow("a different size") << A{"--join", "out.mp4", "r1.mp4", "big.mp4"} << 2
                                          << "cannot join big.mp4: it is 320x180, but r1.mp4 is 160x90";
        QTest::newRow("a different rate") << A{"--join", "out.mp4", "r1.mp4", "fps20.mp4"} << 2
                                          << "cannot join fps20.mp4: it has 20 frames/s, but r1.mp4 has 10";
        QTest::newRow("a hole, named first") << A{"--join", "out.mp4", "hole.mp4", "r1.mp4"} << 2
                                             << "cannot join hole.mp4: it begins at 31.500 s, but r1.mp4 ends at "
                                                "31.000 s (a hole of 0.500 s)";
        QTest::newRow("an overlap") << A{"--join", "out.mkv", "r1.mp4", "r2.mp4", "overlap.mp4"} << 2
                                    << "cannot join overlap.mp4: it begins at 30.500 s, but r1.mp4 ends at 31.000 s "
                                       "(an overlap of 0.500 s)";
        QTest::newRow("a part twice") << A{"--join", "out.mp4", "r1.mp4", "r1.mp4"} << 2
                                      << "cannot join r1.mp4: it begins at 30.000 s, but r1.mp4 ends at 31.000 s "
                                         "(an overlap of 1.000 s)";
        QTest::newRow("a VP9 part among H.264 parts") << A{"--join", "out.mp4", "r1.mp4", "web.webm"} << 2
                                                      << "cannot join web.webm: its picture is VP9, and .mp4 files "
                                                         "hold H.264";
        QTest::newRow("H.264 parts into webm") << A{"--join", "out.webm", "r1.mp4", "r2.mp4"} << 2
                                               << "cannot join r1.mp4: its picture is H.264, and .webm files hold VP9";
        QTest::newRow("not a video") << A{"--join", "out.mp4", "r1.mp4", "notes.txt"} << 2
                                     << "cannot join notes.txt: it is not a video that kalmorix --render wrote (not "
                                        "a video file)";
        QTest::newRow("a video with no range") << A{"--join", "out.mp4", "r1.mp4", "untagged.mp4"} << 2
                                               << "cannot join untagged.mp4: it is not a video that kalmorix --render "
                                                  "wrote (no range in its metadata)";
        QTest::newRow("fewer frames than its range") << A{"--join", "out.mp4", "r1.mp4", "lying.mp4"} << 2
                                                     << "cannot join lying.mp4: it holds 10 frames, but its range "
                                                        "says 11";
        QTest::newRow("a range past the show") << A{"--join", "out.mp4", "late.mp4"} << 2
                                               << "cannot join late.mp4: its range, 900.000 s to 901.000 s, is not "
                                                  "within the show (0 to ";
        QTest::newRow("a missing part") << A{"--join", "out.mp4", "r1.mp4", "gone.mp4"} << 2
                                        << "cannot join gone.mp4: cannot read it: no such file or directory";
        QTest::newRow("a folder as a part") << A{"--join", "out.mp4", "r1.mp4", "data"} << 2
                                            << "cannot join data: it is a folder";
        QTest::newRow("an unknown extension") << A{"--join", "out.avi", "r1.mp4"} << 2
                                              << "cannot write out.avi: unknown extension .avi";
        // Parts that fit, but one of them is the output: the join would be
        // renamed over it.
        QTest::newRow("the output as a part") << A{"--join", "r1.mp4", "r1.mp4", "r2.mp4"} << 2
                                              << "cannot join r1.mp4: it is also the output";
        QTest::newRow("the output by another path") << A{"--join", "r1.mp4", "r2.mp4", "./r1.mp4"} << 2
                                                    << "cannot join ./r1.mp4: it is also the output";
        QTest::newRow("a hard link to the output") << A{"--join", "r1.mp4", "hard-r1.mp4", "r2.mp4"} << 2
                                                   << "cannot join hard-r1.mp4: it is also the output";
        QTest::newRow("a symbolic link to the output") << A{"--join", "r1.mp4", "r2.mp4", "link-r1.mp4"} << 2
                                                       << "cannot join link-r1.mp4: it is also the output";
        QTest::newRow("the output a symbolic link to a part") << A{"--join", "link-r1.mp4", "r1.mp4", "r2.mp4"}
                                                              << 2 << "cannot join r1.mp4: it is also the output";
        // Parts that fit, and a place that cannot take the file: a failure
        // at run time.
        QTest::newRow("a missing folder") << A{"--join", "nowhere/out.mp4", "r1.mp4", "r2.mp4"} << 1
                                          << "cannot write nowhere/out.mp4: no such file or directory";
    }

    void refusedJoinsWriteNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, line);
        const QStringList before = fingerprints(m_workDir.path());
        QVERIFY(!before.isEmpty());
        const Run run = runProgram(m_workDir.path(), arguments);
        QCOMPARE(run.status, status);
        QVERIFY(run.output.isEmpty());
        QCOMPARE(run.errorLines.size(), 1);
        QVERIFY2(run.errorLines.first().startsWith(QStringLiteral("kalmorix: ") + line),
                 qPrintable(run.errorLines.first()));
        // Neither the file nor a temporary file of it, and every file as it
        // was.
        QCOMPARE(fingerprints(m_workDir.path()), before);
    }
};

QTEST_GUILESS_MAIN(ExportJoinProgramTest)
#include "ExportJoinProgramTest.moc"
