// The built program's export road, run as a user would with no display, no
// Wayland and no audio device: the error table (one line, status 2, no file),
// numbers outside the show, where output goes (only ever its own temporary
// file, and a name is never a protocol), a still frame against the show's
// reference frame, and signals during a render (the process ends by the
// signal, nothing left behind).
#include "ExportFixture.h"
#include "ProgramRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/mount.h>

namespace {

// Gives a marker text when the file can't be opened, so a comparison with the expected bytes fails
// visibly. An empty file still reads as empty and can't be mistaken for a missing one.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Opening with WriteOnly truncates what was there. A short write counts as failure, since the
// number of bytes taken has to equal the whole length.
bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A small tmpfs mounted for one test row and gone with it.
struct Mount
{
    // The folder must exist before the mount is tried. Keep one owner per mount: a copy of this
    // struct would unmount the same point a second time, which is why the test holds it through a
    // unique_ptr.
    QString point;
    // 0 means mounted; otherwise the errno of the failed mount. The constructor doesn't throw, so
    // whoever makes a Mount has to look here before relying on it.
    int error = 0;
    Mount(const QString& folder, const char* options, unsigned long flags)
        : point(folder)
    {
        const QByteArray path = QFile::encodeName(folder);
        // errno is read in the same expression as the call, before another library call can
        // overwrite it. The encoded path is a named local so that its pointer stays valid while
        // mount() runs.
        error = ::mount("tmpfs", path.constData(), "tmpfs", flags, options) == 0 ? 0 : errno;
    }
    ~Mount()
    {
        // Only a mount that succeeded is undone. Without the check, a row that was skipped would
        // try to unmount a folder it never mounted.
        if (error == 0)
            ::umount(QFile::encodeName(point).constData());
    }
};

// A short render, quick on any machine.
const QStringList kShort = {"--size", "160x120", "--fps", "10", "--from", "20", "--to", "20.5"};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a partner ending
// in _data once per row of it. A failed QVERIFY or QCOMPARE returns from the slot at once, so the
// removals further down are skipped; files left that way can make a later leftovers() check fail
// too.
class ExportProgramTest : public QObject
{
    Q_OBJECT

private:
    // One folder shared by the whole class: the programs run in it, relative output names land in
    // it, and it is deleted with the test object. A slot that makes a file directly in it has to
    // remove that file again.
    QTemporaryDir m_workDir;

    // Lists the top level only, without folders, so the test's own subfolders don't count. The
    // show data must therefore put no plain file there, or the comparisons with an empty list
    // would fail. Hidden and System bring in dot files and broken links, so a temporary file under
    // such a name is noticed too.
    QStringList leftovers() const
    {
        QStringList files = QDir(m_workDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        return files;
    }

private slots:
    // Runs once before the other slots; if a check fails here, Qt Test runs none of them.
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        QVERIFY(copyShowData(m_workDir));
    }

    // The line column holds only the start of the message after "kalmorix: ", so a row may stop
    // where the text begins to depend on the show's length. The "invalid value" rows repeat the
    // argument as typed, while the range messages print the parsed number: 1e300 comes back as
    // 1e+300.
    void badRequestsGiveOneLineAndStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        using A = QStringList;
        QTest::newRow("size not WxH") << A{"--render", "a.mp4", "--size", "640"} << "invalid value '640' for --size";
        QTest::newRow("size zero") << A{"--render", "a.mp4", "--size", "0x480"} << "invalid value '0x480' for --size";
        QTest::newRow("fps zero") << A{"--render", "a.mp4", "--fps", "0"} << "invalid value '0' for --fps";
        QTest::newRow("fps negative") << A{"--render", "a.mp4", "--fps", "-5"} << "invalid value '-5' for --fps";
        // An equal start and end is refused like a reversed one, because the range would hold no
        // frames.
        QTest::newRow("from equals to") << A{"--render", "a.mp4", "--from", "3", "--to", "3"} << "--to (3) must come after";
        QTest::newRow("from after to") << A{"--render", "a.mp4", "--from", "5", "--to", "3"} << "--to (3) must come after";
        QTest::newRow("from after the show") << A{"--render", "a.mp4", "--from", "300"}
                                             << "cannot write a.mp4: --from 300 is not before the end of the show";
        QTest::newRow("unknown extension") << A{"--render", "a.avi"}
                                           << "cannot write a.avi: unknown extension .avi (use .mp4, .m4v, .mov, .mkv or .webm)";
        QTest::newRow("no extension") << A{"--render", "movie"} << "cannot write movie: no extension";
        // yuv420p keeps one colour sample for each 2x2 block of pixels, so a width of 641 would
        // leave half a block over.
        QTest::newRow("odd size") << A{"--render", "a.mp4", "--size", "641x480"}
                                  << "cannot write a.mp4: H.264 in yuv420p needs an even width and height";
        QTest::newRow("frame not png") << A{"--frame", "20", "a.jpg"} << "cannot write a.jpg: a still frame is written as PNG";
        QTest::newRow("frame without file") << A{"--frame", "20"} << "--frame needs the file to write";
        QTest::newRow("frame negative time") << A{"--frame", "-1", "a.png"} << "invalid value '-1' for --frame";
        // Numbers within the show.
        QTest::newRow("frame far past the end") << A{"--frame", "1e300", "x.png"}
                                                << "cannot write x.png: --frame 1e+300 is not within the show (0 to ";
        // This row needs a show shorter than 200 s. toPastTheEndEndsAtTheEnd holds the same limit:
        // fewer than 800 frames at 10 per second after 120 s.
        QTest::newRow("frame just past the end") << A{"--frame", "200", "x.png"}
                                                 << "cannot write x.png: --frame 200 is not within the show (0 to ";
        QTest::newRow("frame infinite") << A{"--frame", "inf", "x.png"} << "invalid value 'inf' for --frame";
        QTest::newRow("frame not a number") << A{"--frame", "nan", "x.png"} << "invalid value 'nan' for --frame";
        QTest::newRow("from and to past the end") << A{"--render", "n.mkv", "--from", "500", "--to", "501"}
                                                  << "cannot write n.mkv: --from 500 is not before the end of the show";
        QTest::newRow("from infinite") << A{"--render", "a.mkv", "--from", "inf"} << "invalid value 'inf' for --from";
        // The largest double is about 1.8e308, so 1e400 can't be held and fails as a value. 1e300
        // can be held, so it passes the parser and meets the check against the show's length
        // instead.
        QTest::newRow("to beyond a double") << A{"--render", "a.mkv", "--to", "1e400"} << "invalid value '1e400' for --to";
        QTest::newRow("fps above 240") << A{"--render", "a.mp4", "--fps", "241"} << "invalid value '241' for --fps";
        QTest::newRow("fps not whole") << A{"--render", "a.mp4", "--fps", "29.97"} << "invalid value '29.97' for --fps";
        // An int ends at 2147483647, so this must be refused while the text is converted and not
        // wrap round to some smaller rate.
        QTest::newRow("fps beyond an int") << A{"--render", "a.mp4", "--fps", "99999999999"}
                                           << "invalid value '99999999999' for --fps";
        // This size gets past the option check and is refused for the codec, hence "cannot write".
        // The next row, 99999x2, already fails as an option value, hence "invalid value".
        QTest::newRow("size beyond the codecs") << A{"--render", "a.mp4", "--size", "16384x16384"}
                                                << "cannot write a.mp4: 16384x16384 is more than H.264 takes";
        QTest::newRow("size beyond the options") << A{"--render", "a.mp4", "--size", "99999x2"}
                                                 << "invalid value '99999x2' for --size";
        // Here the width is even and only the height is odd, the reverse of the H.264 row, so
        // between them both dimensions are covered.
        QTest::newRow("odd size for VP9") << A{"--render", "a.webm", "--size", "320x241"}
                                          << "cannot write a.webm: VP9 in yuv420p needs an even width and height";

    }

    void badRequestsGiveOneLineAndStatusTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const Run run = runProgram(m_workDir.path(), arguments);
        QCOMPARE(run.status, 2);
        QVERIFY(run.output.isEmpty());
        // Has to come before first(), which must not be called on an empty list.
        QVERIFY2(!run.errorLines.isEmpty(), "no message");
        QVERIFY2(run.errorLines.first().startsWith(QStringLiteral("kalmorix: ") + line), qPrintable(run.errorLines.join('|')));
        // One line, or one line and the usage hint for option errors.
        QVERIFY2(run.errorLines.size() == 1
                     || (run.errorLines.size() == 2 && run.errorLines[1].startsWith(QStringLiteral("Try '"))),
                 qPrintable(run.errorLines.join('|')));
        // Neither the requested file nor a temporary one may remain, and this also catches files
        // that an earlier row left behind.
        QCOMPARE(leftovers(), QStringList());
    }

    // The export is a program of its own beside the player: without it the
    // player says so and writes nothing.
    void aPlayerWithoutItsExporterSaysSo()
    {
        // Only the player is copied into this folder, so no exporter lies beside it. The run still
        // happens in the work folder, which is why lonely.png is looked for there and not next to
        // the copy.
        const QString lonely = m_workDir.filePath(QStringLiteral("lonely"));
        QVERIFY(QDir().mkpath(lonely));
        const QString player = lonely + QStringLiteral("/kalmorix");
        QVERIFY(QFile::copy(QStringLiteral(KALMORIX_PROGRAM), player));
        const Run run = runProgram(m_workDir.path(), {"--frame", "15.9", "lonely.png"}, player);
        // Status 1, not 2: the request itself is valid and it is the installation that falls
        // short.
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errorLines,
                 QStringList{QStringLiteral("kalmorix: cannot export: kalmorix-render is not installed beside the program")});
        QVERIFY(!QFileInfo::exists(m_workDir.filePath(QStringLiteral("lonely.png"))));
        QVERIFY(QDir(lonely).removeRecursively());
    }

    void stillFrameWithoutDisplayMatchesTheShow()
    {
        // At 15.9 s only the flash picture is up: no spectrum, no random
        // sequence, so the program's own inputs give the reference frame.
        const Run run = runProgram(m_workDir.path(), {"--frame", "15.9", "flash.png", "--size", "400x300"});
        QCOMPARE(run.status, 0);
        // The success message also arrives on the error stream; standard output is not used for
        // it.
        QCOMPARE(run.errorLines, QStringList{QStringLiteral("kalmorix: wrote flash.png: 400x300 at 15.900 s")});
        const QImage frame(m_workDir.filePath(QStringLiteral("flash.png")));
        const QImage expected(sourceDir() + QStringLiteral("/tests/show/reference/frame-15900.png"));
        QCOMPARE(frame.size(), QSize(400, 300));
        const ImageDifference difference = compareImages(frame, expected);
        // The limits leave room for small drawing differences: 400x300 is 120000 pixels, so at
        // most 120 of them, one in a thousand, may be far off, and the mean difference must stay
        // below 1.
        QVERIFY2(difference.mean < 1.0 && difference.bigCount <= 120,
                 qPrintable(QStringLiteral("mean %1, %2 pixels off").arg(difference.mean).arg(difference.bigCount)));
        QVERIFY(QFile::remove(m_workDir.filePath(QStringLiteral("flash.png"))));
    }

    // The tiles of a wall's still, put side by side with the bezels between
    // them, are the whole wall's still with the bezels' pixels cut out: the
    // picture is made for the wall, frames included.
    void wallTilesSideBySideAreTheWallsStill_data()
    {
        QTest::addColumn<QSize>("wall");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QSize>("bezel");
        // With no bezel the wall is simply cut in two: 1280x480 gives two tiles that meet at x =
        // 640.
        QTest::newRow("two across") << QSize(2, 1) << QSize(640, 480) << QSize(0, 0);
        QTest::newRow("two across, bezel") << QSize(2, 1) << QSize(640, 480) << QSize(40, 0);
        QTest::newRow("two by two, bezels") << QSize(2, 2) << QSize(320, 240) << QSize(20, 10);
        // The middle screen holds the whole 4:3 picture; the others only bars.
        QTest::newRow("three across, bars") << QSize(3, 1) << QSize(400, 300) << QSize(0, 0);
        // The whole is 301 wide and 2 * 117 + 7 = 241 high, and the second tile starts at y = 124.
        // Odd sizes are allowed here because a PNG still has no yuv420p limit.
        QTest::newRow("one down two, odd") << QSize(1, 2) << QSize(301, 117) << QSize(0, 7);
    }

    void wallTilesSideBySideAreTheWallsStill()
    {
        QFETCH(QSize, wall);
        QFETCH(QSize, tile);
        QFETCH(QSize, bezel);
        const QString time = QStringLiteral("40.2");
        // There is one bezel fewer than there are tiles in each direction. Two by two tiles of
        // 320x240 with bezels of 20,10 make 2 * 320 + 20 = 660 by 2 * 240 + 10 = 490.
        const QSize whole(tile.width() * wall.width() + bezel.width() * (wall.width() - 1),
                          tile.height() * wall.height() + bezel.height() * (wall.height() - 1));
        const QString wholeText = QStringLiteral("%1x%2").arg(whole.width()).arg(whole.height());
        const Run wholeRun = runProgram(m_workDir.path(), {"--frame", time, "wall.png", "--size", wholeText});
        QCOMPARE(wholeRun.status, 0);
        // Both stills are converted to the same format so their pixels can be compared directly. A
        // file that didn't load gives a null image, which the size check on the next line turns
        // into a failure.
        const QImage wholeStill = QImage(m_workDir.filePath(QStringLiteral("wall.png"))).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(wholeStill.size(), whole);
        QVERIFY(QFile::remove(m_workDir.filePath(QStringLiteral("wall.png"))));
        int differing = 0;
        for (int row = 0; row < wall.height(); ++row) {
            for (int column = 0; column < wall.width(); ++column) {
                // --size is the size of one tile, not of the wall. --wall counts columns then
                // rows, and --tile is column then row, both from zero.
                const QStringList arguments = {"--frame",
                                               time,
                                               "tile.png",
                                               "--size",
                                               QStringLiteral("%1x%2").arg(tile.width()).arg(tile.height()),
                                               "--wall",
                                               QStringLiteral("%1x%2").arg(wall.width()).arg(wall.height()),
                                               "--tile",
                                               QStringLiteral("%1,%2").arg(column).arg(row),
                                               "--bezel",
                                               QStringLiteral("%1,%2").arg(bezel.width()).arg(bezel.height())};
                const Run run = runProgram(m_workDir.path(), arguments);
                QCOMPARE(run.status, 0);
                const QImage still = QImage(m_workDir.filePath(QStringLiteral("tile.png"))).convertToFormat(QImage::Format_RGB32);
                // Each tile uses the same file name, so the file goes before the next run;
                // otherwise a run that wrote nothing could be judged by the previous tile's
                // picture.
                QVERIFY(QFile::remove(m_workDir.filePath(QStringLiteral("tile.png"))));
                // Must hold before the pixel loop, which reads the still at each position of the
                // expected tile size.
                QCOMPARE(still.size(), tile);
                // From one tile to the next the step is a tile plus a bezel, which leaves the
                // bezel's pixels out. In the two by two row with bezels, tile 1,1 is cut from
                // (340, 250) and is 320x240.
                const QImage part = wholeStill.copy(column * (tile.width() + bezel.width()),
                                                    row * (tile.height() + bezel.height()), tile.width(), tile.height());
                // The same drawing shifted by whole pixels: at most the last
                // bit of a channel apart, where the rasteriser rounds.
                for (int y = 0; y < tile.height(); ++y) {
                    for (int x = 0; x < tile.width(); ++x) {
                        const QRgb a = still.pixel(x, y);
                        const QRgb b = part.pixel(x, y);
                        // The largest of the three channel differences decides, so an error in one
                        // colour can't be averaged away by the other two. Alpha is left out.
                        const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                   std::abs(qBlue(a) - qBlue(b))});
                        QVERIFY2(most <= 1, qPrintable(QStringLiteral("tile %1,%2 pixel %3,%4: %5 against %6")
                                                           .arg(column)
                                                           .arg(row)
                                                           .arg(x)
                                                           .arg(y)
                                                           .arg(a, 8, 16)
                                                           .arg(b, 8, 16)));
                        // Adds 1 for a pixel that differs at all. The count is only reported at
                        // the end; the limit of 1 per channel above is what can fail the test.
                        differing += most > 0;
                    }
                }
            }
        }
        qInfo("%d pixels a last bit apart", differing);
    }

    // A --to past the end of the show ends at the end: the frames from
    // --from to the end, not an overflowed count.
    void toPastTheEndEndsAtTheEnd()
    {
        // Taken literally, this range would be about 1e301 frames at 10 per second, far beyond an
        // integer count, so the end has to be limited to the show before frames are counted.
        const Run run = runProgram(m_workDir.path(), {"--render", "end.mkv", "--size", "160x120", "--fps", "10",
                                                      "--from", "120", "--to", "1e300"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.errorLines.size(), 1);
        const QRegularExpression summary(QStringLiteral("^kalmorix: wrote end.mkv: (\\d+) frames, 160x120 at 10 frames/s, "
                                                        "([0-9.]+) s from 120.000 s"));
        const QRegularExpressionMatch match = summary.match(run.errorLines.first());
        QVERIFY2(match.hasMatch(), qPrintable(run.errorLines.first()));
        // The show is the music and its 2 s tail: well over 120 s, under 200.
        const int frames = match.captured(1).toInt();
        // At 10 frames per second, 800 frames after 120 s would reach 200 s. If the captured
        // number doesn't fit an int, toInt() gives 0 and the lower limit fails.
        QVERIFY2(frames > 10 && frames < 800, qPrintable(run.errorLines.first()));
        QVERIFY(QFile::remove(m_workDir.filePath(QStringLiteral("end.mkv"))));
        QCOMPARE(leftovers(), QStringList());
    }

    // Where the output goes: only ever into a temporary file of its own,
    // renamed into place; names that look like FFmpeg's protocols are plain
    // files; unusable places give one line before any drawing.
    void outputsAreItsOwn_data()
    {
        // A target is taken relative to the out folder unless it starts with a slash. The setup
        // word names what is prepared there first, line is compared only in rows that expect a
        // failure, and after is the complete listing of out once the program has ended, in the
        // order entries() gives.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("after");
        using L = QStringList;
        QTest::newRow("someone else's FILE.part") << "clip.mkv" << "part" << 0 << "" << L{"clip.mkv", "clip.mkv.part"};
        // The temporary file must not be opened through this link, or the bytes of victim would be
        // overwritten. The link and its target both have to survive.
        QTest::newRow("FILE.part a symbolic link") << "v.mkv" << "link" << 0 << "" << L{"v.mkv", "v.mkv.part", "victim"};
        QTest::newRow("pipe protocol name") << "pipe:1.mkv" << "" << 0 << "" << L{"pipe:1.mkv"};
        QTest::newRow("name with a colon") << "take:2.mkv" << "" << 0 << "" << L{"take:2.mkv"};
        QTest::newRow("file protocol name") << "file:x.mp4" << "" << 0 << "" << L{"file:x.mp4"};
        QTest::newRow("webm") << "web.webm" << "" << 0 << "" << L{"web.webm"};
        // A place that cannot be written is a failure at run time (status 1),
        // named before any drawing, not an option error.
        QTest::newRow("unwritable folder") << "/proc/a.mp4" << "" << 1 << "cannot write /proc/a.mp4:" << L{};
        QTest::newRow("a folder") << "clips.mkv" << "folder" << 1 << "cannot write out/clips.mkv: is a folder"
                                  << L{"clips.mkv"};
        // The missing folder must not be created on the way, so out stays empty.
        QTest::newRow("missing folder") << "nowhere/a.mkv" << "" << 1
                                        << "cannot write out/nowhere/a.mkv: no such file or directory" << L{};
        QTest::newRow("read-only folder") << "a.mkv" << "read-only" << 1
                                          << "cannot write out/a.mkv: read-only file system" << L{};
        // Where it shows depends on how far the file got: the reason ends the line.
        QTest::newRow("full disk") << "a.mkv" << "full" << 1 << "cannot write out/a.mkv: " << L{};
        QTest::newRow("full disk, still frame") << "a.png" << "full" << 1 << "cannot write out/a.png: " << L{};
    }

    void outputsAreItsOwn()
    {
        QFETCH(QString, target);
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QString, line);
        QFETCH(QStringList, after);
        const QString out = m_workDir.filePath(QStringLiteral("out"));
        // Rows leave their results in place, so each one starts from a new folder. Removing a
        // folder that doesn't exist counts as success, which the first row relies on.
        QVERIFY(QDir(out).removeRecursively());
        QVERIFY(QDir().mkpath(out));
        // Lives until the slot returns, even by a failed check, so the listing below still looks
        // inside the mount, and the folder is free again before the next row removes it.
        std::unique_ptr<Mount> mount;
        if (setup == QLatin1String("read-only") || setup == QLatin1String("full")) {
            // As root, mode bits stop nothing: a file system of its own does.
            mount = std::make_unique<Mount>(out, setup == QLatin1String("full") ? "size=4k,mode=0777" : "mode=0777",
                                            setup == QLatin1String("full") ? 0UL : (unsigned long)MS_RDONLY);
            // QSKIP returns from the slot, so without the right to mount, the row is reported as
            // skipped and not as a failure of the program.
            if (mount->error != 0)
                QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1): needs root or CAP_SYS_ADMIN")
                                     .arg(QString::fromLocal8Bit(std::strerror(mount->error)))));
        }
        const QByteArray theirs("someone else's bytes");
        if (setup == QLatin1String("part"))
            QVERIFY(writeFile(out + QStringLiteral("/clip.mkv.part"), theirs));
        if (setup == QLatin1String("link")) {
            QVERIFY(writeFile(out + QStringLiteral("/victim"), theirs));
            // The link's target is relative, so it resolves to the victim beside it in out.
            QVERIFY(QFile::link(QStringLiteral("victim"), out + QStringLiteral("/v.mkv.part")));
        }
        // Makes a folder with the very name the export is asked to write.
        if (setup == QLatin1String("folder"))
            QVERIFY(QDir(out).mkpath(target));

        // The relative form is passed on purpose of the checks below, which expect messages to
        // show the path as it was given, such as out/a.mkv.
        const QString path = target.startsWith(QLatin1Char('/')) ? target : QStringLiteral("out/") + target;
        // A .png target takes the still frame road; the others render half a second at 10 frames
        // per second.
        QStringList arguments;
        if (target.endsWith(QStringLiteral(".png")))
            arguments = {"--frame", "40.2", path, "--size", "640x480"};
        else
            arguments = QStringList{"--render", path} + kShort;
        const Run run = runProgram(m_workDir.path(), arguments);
        QCOMPARE(run.status, status);
        // Nothing ever goes to standard output, whatever the name says.
        QVERIFY(run.output.isEmpty());
        QCOMPARE(run.errorLines.size(), 1);
        if (status == 0)
            QVERIFY2(run.errorLines.first().startsWith(QStringLiteral("kalmorix: wrote out/") + target + QLatin1Char(':')),
                     qPrintable(run.errorLines.first()));
        else
            QVERIFY2(run.errorLines.first().startsWith(QStringLiteral("kalmorix: ") + line), qPrintable(run.errorLines.first()));
        if (setup == QLatin1String("full"))
            QVERIFY2(run.errorLines.first().endsWith(QStringLiteral(": No space left on device")),
                     qPrintable(run.errorLines.first()));
        // In the failing rows this shows that neither the target nor a temporary file stayed
        // behind; in the others, that the result is there under its exact name.
        QCOMPARE(entries(out), after);
        if (setup == QLatin1String("part"))
            QCOMPARE(contentsOf(out + QStringLiteral("/clip.mkv.part")), theirs);
        if (setup == QLatin1String("link")) {
            QCOMPARE(contentsOf(out + QStringLiteral("/victim")), theirs);
            QCOMPARE(QFileInfo(out + QStringLiteral("/v.mkv.part")).symLinkTarget(), out + QStringLiteral("/victim"));
        }
        if (status == 0) {
            // A real file of the container the extension names.
            const QFileInfo written(out + QLatin1Char('/') + target);
            // isFile() follows links, so a link to a regular file would pass it; the second check
            // rules that out.
            QVERIFY(written.isFile() && !written.isSymLink());
            // In an MP4 file the first four bytes are the size of the first box and its type
            // follows at offset 4. Matroska and WebM share one opening, so the other branch serves
            // both and doesn't tell them apart.
            const QByteArray head = contentsOf(written.filePath()).left(12);
            if (target.endsWith(QStringLiteral(".mp4")))
                QCOMPARE(head.mid(4, 4), QByteArray("ftyp"));
            else
                QCOMPARE(head.left(4), QByteArray("\x1a\x45\xdf\xa3"));
        }
    }

    // Ctrl+C, kill and a closed terminal during a render: the temporary file
    // goes, nothing else is touched, and the process ends by that signal so
    // a shell sees 130, 143 or 129 and stops its loop.
    void signalsEndTheRenderBySignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGINT") << int(SIGINT) << "int";
        QTest::newRow("SIGTERM") << int(SIGTERM) << "term";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "hup";
    }

    void signalsEndTheRenderBySignal()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        const QString out = m_workDir.filePath(QStringLiteral("sig-") + name);
        QVERIFY(QDir().mkpath(out));
        const QByteArray theirs("not the render's");
        // Both names are occupied beforehand: the plain .part name, which the render must not use
        // for itself, and the target, which an interrupted render must not replace.
        QVERIFY(writeFile(out + QStringLiteral("/long.mkv.part"), theirs));
        QVERIFY(writeFile(out + QStringLiteral("/long.mkv"), theirs));
        // Serves twice: to tell the render's new file from the two already there, and as the
        // listing that must be restored after the signal.
        const QStringList before = entries(out);

        QProcess process;
        process.setWorkingDirectory(m_workDir.path());
        process.setProcessEnvironment(headless());
        // Started directly and not through runProgram, because the signal has to be sent while the
        // program is still running. Without --from and --to the render is long enough to be
        // interrupted.
        process.start(QStringLiteral(KALMORIX_PROGRAM),
                      {"--render", QStringLiteral("sig-") + name + QStringLiteral("/long.mkv"), "--size", "320x240"});
        QVERIFY(process.waitForStarted());
        // Wait until frames are being written into its own temporary file.
        QString temporary;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 120000) {
            for (const QString& entry : entries(out)) {
                // The size of 20000 bytes shows that writing is under way and that the file wasn't
                // merely created. A new QFileInfo is made on each pass, so the size is read
                // afresh.
                if (!before.contains(entry) && QFileInfo(out + QLatin1Char('/') + entry).size() >= 20000)
                    temporary = entry;
            }
            if (!temporary.isEmpty())
                break;
            QTest::qWait(50);
        }
        QVERIFY2(!temporary.isEmpty(), "the render never started writing");
        // The occupied long.mkv.part would fit this pattern as well, but it is in before and can't
        // have been picked, so the render's own name has something between the two parts.
        QVERIFY2(temporary.startsWith(QStringLiteral("long.mkv.")) && temporary.endsWith(QStringLiteral(".part")),
                 qPrintable(temporary));
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
        // Qt reports CrashExit for a process ended by a signal. A program that caught the signal
        // and then called exit(130) would look the same to many scripts but give NormalExit and
        // fail here.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // For a process ended by a signal, Qt gives the signal as the code.
        QCOMPARE(process.exitCode(), signal);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        QCOMPARE(errors, QStringLiteral("kalmorix: interrupted: sig-%1/long.mkv not written").arg(name));
        QCOMPARE(entries(out), before);
        QCOMPARE(contentsOf(out + QStringLiteral("/long.mkv.part")), theirs);
        QCOMPARE(contentsOf(out + QStringLiteral("/long.mkv")), theirs);
        QVERIFY(QDir(out).removeRecursively());
    }

    // What a shell sees: 128 + the signal's number.
    void aShellSeesTheSignal()
    {
        // The argument after the script becomes $0, here the program's path. The loop waits until
        // the temporary file has grown past 20 KiB, then wait hands over the render's status and
        // echo prints it. SIGTERM is number 15, so 128 + 15 = 143. Take care when changing the
        // signal: a shell without job control starts background commands with SIGINT ignored.
        const QString script = QStringLiteral(
            "\"$0\" --render shell.mkv --size 320x240 & pid=$!; "
            "while [ -z \"$(find . -maxdepth 1 -name 'shell.mkv.*.part' -size +20k)\" ]; do sleep 0.05; done; "
            "kill -TERM $pid; wait $pid; echo $?");
        QProcess shell;
        shell.setWorkingDirectory(m_workDir.path());
        shell.setProcessEnvironment(headless());
        shell.start(QStringLiteral("/bin/sh"), {"-c", script, QStringLiteral(KALMORIX_PROGRAM)});
        QVERIFY(shell.waitForFinished(180000));
        // The status from echo must be all there is on standard output, so a single stray line
        // from the render would fail this too.
        QCOMPARE(QString::fromLatin1(shell.readAllStandardOutput()).trimmed(), QStringLiteral("143"));
        QCOMPARE(leftovers(), QStringList());
    }
};

// Creates a QCoreApplication and no GUI application, so the test itself needs no display either.
// The moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ExportProgramTest)
#include "ExportProgramTest.moc"
