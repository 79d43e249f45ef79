// The program as a user gets it: installed by `cmake --install` into a
// temporary prefix (nothing is built here) and run from an empty folder.
#include "XShowWindow.h"
#include "show/ShowFiles.h"

#include "support/ToolEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {


// Path of a music fixture in the source tree, which is named by the environment variable
// KALMORIX_SOURCE_DIR. Without that variable the path would begin at /tests.
QString fixture(const char* name)
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/tests/sound/fixtures/")
        + QLatin1String(name);
}

// Runs a command to its end; its standard output, or a null array on failure.
QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    // Errors land in the returned text too: callers show it when a check fails, and an expected
    // empty output covers both channels.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also the way out when the program cannot be started. *exitCode is left untouched here, so
    // callers start it at -1 to keep a failure from reading as status 0.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return QByteArray();
    if (exitCode)
        *exitCode = process.exitCode();
    const QByteArray out = process.readAll();
    // A tool that succeeds without a word must not look like a failure, so a null result is turned
    // into an empty one that is not null.
    return out.isNull() ? QByteArray("") : out;
}

} // namespace

// Installs once in initTestCase and lets the tests examine that one tree, in the order they are
// declared. Files, links and metadata are checked where they lie; the behaviour is checked by
// running the installed program through start() and watching its standard error, its exit status
// or its window. The last test changes the music and moves the prefix, so tests that need the
// original install belong before it.
class InstalledProgramTest : public QObject
{
    Q_OBJECT

private:
    // Holds everything the tests make: the install, the empty working folder, the data folders and
    // the exported frame. It is deleted with the test object.
    QTemporaryDir m_root;
    QString m_prefix;
    XShowWindow m_x;

    // Built from m_prefix at each call, so it follows the install when the last test moves it.
    QString program() const { return m_prefix + QStringLiteral("/games/kalmorix"); }
    QString emptyDir() const { return m_root.filePath(QStringLiteral("empty")); }

    // A folder with the installed images and, if given, a short piece of music.
    QString makeDataFolder(const QString& name, const char* music)
    {
        // Returns the folder's path, or a null string as soon as one step fails. QFile::copy does
        // not overwrite, so a given name can be filled only once.
        const QString folder = m_root.filePath(name);
        if (!QDir().mkpath(folder))
            return QString();
        for (const ShowFiles::Picture& picture : ShowFiles::kPictures) {
            const char* image = picture.file;
            if (!QFile::copy(m_prefix + QStringLiteral("/share/games/kalmorix/") + QLatin1String(image),
                             folder + QLatin1Char('/') + QLatin1String(image)))
                return QString();
        }
        // Any fixture is stored under the name the program looks for. With a null music the folder
        // simply lacks that file.
        if (music && !QFile::copy(fixture(music), folder + QLatin1Char('/') + QLatin1String(ShowFiles::kMusic)))
            return QString();
        return folder;
    }

    // Starts the program and returns without waiting, so callers must wait for its end, output or
    // window themselves. The display is inherited, while sound goes to SDL's dummy driver and
    // needs no device.
    std::unique_ptr<QProcess> start(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.path());
        process->setProcessEnvironment(env);
        // The working folder is empty, so no ./data can be picked up by accident.
        process->setWorkingDirectory(emptyDir());
        process->start(program(), arguments);
        return process;
    }

    // Does nothing to a process that has already ended. The wait after the kill lets QProcess
    // notice the end before the object is destroyed.
    static void stop(QProcess& process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Waits for the show to end by itself: status 0 and nothing on stderr,
    // which also says that every image was found.
    static void expectCleanEnd(QProcess& process)
    {
        // The limit has to cover the start and the whole of the short music. Standard error is
        // read before any check so that the failure message can quote it, and the process is
        // stopped before the first check can return. A failed check leaves only this helper; the
        // calling test runs on.
        const bool ended = process.waitForFinished(40000);
        const QByteArray errors = process.readAllStandardError();
        if (!ended)
            stop(process);
        QVERIFY2(ended, "still running; stderr: " + errors);
        // Checked first because an exit code means something only after a normal exit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(errors, QByteArray());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("empty")));
        m_prefix = m_root.filePath(QStringLiteral("usr"));
        int status = -1;
        // The cmake to run is fixed at compile time, the build folder comes from the environment,
        // and --prefix keeps the install inside m_root.
        const QByteArray out = runTool(QStringLiteral(KALMORIX_CMAKE),
                                       {QStringLiteral("--install"), qEnvironmentVariable("KALMORIX_BINARY_DIR"),
                                        QStringLiteral("--prefix"), m_prefix},
                                       &status);
        QVERIFY2(status == 0, out);
        // Checked once here, because the tests that run the show need a display.
        QVERIFY2(m_x.isOpen(), "no X display");
    }

    void installsTheProgramDataDesktopEntryAndIcon_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << QStringLiteral("games/kalmorix");
        QTest::newRow("exporter") << QStringLiteral("libexec/kalmorix/kalmorix-render");
        QTest::newRow("music") << QStringLiteral("share/games/kalmorix/") + QLatin1String(ShowFiles::kMusic);
        // One row per picture in the program's own list, so a picture added there is looked for
        // here as well.
        for (const ShowFiles::Picture& picture : ShowFiles::kPictures)
            QTest::newRow(picture.file) << QStringLiteral("share/games/kalmorix/") + QLatin1String(picture.file);
        QTest::newRow("desktop entry") << QStringLiteral("share/applications/kalmorix.desktop");
        QTest::newRow("icon") << QStringLiteral("share/icons/hicolor/256x256/apps/kalmorix.png");
        QTest::newRow("manual page") << QStringLiteral("share/man/man6/kalmorix.6.gz");
        QTest::newRow("copyright") << QStringLiteral("share/doc/kalmorix/copyright");
        QTest::newRow("changelog") << QStringLiteral("share/doc/kalmorix/changelog.gz");
        QTest::newRow("AppStream metadata") << QStringLiteral("share/metainfo/org.example.kalmorix.metainfo.xml");
    }

    void installsTheProgramDataDesktopEntryAndIcon()
    {
        QFETCH(QString, path);
        const QFileInfo file(m_prefix + QLatin1Char('/') + path);
        QVERIFY2(file.isFile(), qPrintable(file.filePath()));
        QVERIFY(file.size() > 0);
        // Picks the exporter and the player. The data lies under share/games/, which contains
        // games/ but does not start with it, so it need not be executable.
        if (path.contains(QLatin1String("kalmorix/kalmorix-render")) || path.startsWith(QLatin1String("games/")))
            QVERIFY(file.isExecutable());
        // Decoding the picture catches a damaged file that the size check would let through.
        if (path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".jpg")))
            QVERIFY(!QImage(file.filePath()).isNull());
    }

    // No test, benchmark or tool comes along.
    void installsNothingElse()
    {
        // entryList sorts by name, so the expected names must be in alphabetical order.
        QCOMPARE(QDir(m_prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({QStringLiteral("etc"), QStringLiteral("games"), QStringLiteral("lib"),
                              QStringLiteral("libexec"), QStringLiteral("share")}));
        QCOMPARE(QDir(m_prefix + QStringLiteral("/games")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("kalmorix")});
        // count() includes the entries . and .., hence the 2: 14 entries are 12 files. A data file
        // added to the install changes this number.
        QCOMPARE(QDir(m_prefix + QStringLiteral("/share/games/kalmorix")).count() - 2, 12u);
    }

    // FFmpeg and the libraries behind it belong to the exporter alone:
    // loading them would slow every start of the show.
    void onlyTheExporterLinksFfmpeg()
    {
        int status = -1;
        const QByteArray player = runTool(QStringLiteral("objdump"), {QStringLiteral("-p"), program()}, &status);
        // NEEDED shows that objdump really listed the libraries. Without it, the absence checked
        // next could pass on output that says nothing.
        QVERIFY2(status == 0 && player.contains("NEEDED"), player);
        QVERIFY2(!player.contains("libavcodec") && !player.contains("libavformat"), player);
        // The counterpart: the same search finds libavcodec in the exporter, so its absence from
        // the player means something.
        const QByteArray exporter = runTool(
            QStringLiteral("objdump"), {QStringLiteral("-p"), m_prefix + QStringLiteral("/libexec/kalmorix/kalmorix-render")},
            &status);
        QVERIFY2(status == 0 && exporter.contains("libavcodec"), exporter);
    }

    void desktopEntryAndIconAreValid()
    {
        const QString entry = m_prefix + QStringLiteral("/share/applications/kalmorix.desktop");
        int status = -1;
        const QByteArray out = runTool(QStringLiteral("desktop-file-validate"), {entry}, &status);
        // The validator may print warnings and still return 0, so its output must be empty too.
        QVERIFY2(status == 0 && out.isEmpty(), out);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split into lines so that Exec and Icon are compared as whole lines; extra arguments
        // after the program's path would fail.
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The program by its full path: <prefix>/games need not be on PATH.
        QVERIFY2(lines.contains("Exec=" + QFile::encodeName(program())), file.fileName().toLocal8Bit());
        QVERIFY(lines.contains("Icon=kalmorix"));
        const QImage icon(m_prefix + QStringLiteral("/share/icons/hicolor/256x256/apps/kalmorix.png"));
        // The size must agree with the 256x256 folder the icon is installed in.
        QCOMPARE(icon.size(), QSize(256, 256));
        QVERIFY(icon.hasAlphaChannel());
        // Transparent corner, opaque emblem in the middle.
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(128, 128)), 255);
    }

    // Needs no display: run with none.
    void printsItsVersion()
    {
        // Does not use start(), which passes the display variables on to the program.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(emptyDir());
        process.start(program(), {QStringLiteral("--version")});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        // The version is joined in at compile time, and the comparison is exact, down to the
        // single line end.
        QCOMPARE(process.readAllStandardOutput(), QByteArray("kalmorix " KALMORIX_VERSION "\n"));
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }

    void playsAShortShowFromDataAndEnds()
    {
        // The folder's name has a space in it, so the path must survive as one argument.
        const QString folder = makeDataFolder(QStringLiteral("short show"), "sine-1k-44100-stereo.mp3");
        QVERIFY(!folder.isEmpty());
        auto process = start({QStringLiteral("--data"), folder});
        expectCleanEnd(*process);
    }

    void namesMissingMusic()
    {
        const QString folder = makeDataFolder(QStringLiteral("no music"), nullptr);
        QVERIFY(!folder.isEmpty());
        auto process = start({QStringLiteral("--data"), folder});
        // The whole of what standard error may hold, with the path as the program was given it.
        const QByteArray expected = "Gorvak::openMusic(): cannot play \"" + QFile::encodeName(folder)
            + "/" + ShowFiles::kMusic + "\": no such file.\n";
        QByteArray errors;
        const QDeadlineTimer deadline(30000);
        // Collects until as many bytes as expected have come. It also gives up when the program
        // ends or after 30 s, and the comparison below then shows what was missing.
        while (errors.size() < expected.size() && process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process->waitForReadyRead(200);
            errors += process->readAllStandardError();
        }
        // The show goes on, waiting at its first moment.
        QTest::qWait(500);
        // Picks up anything said after the expected line, so a second message makes the final
        // comparison fail.
        errors += process->readAllStandardError();
        QCOMPARE(process->state(), QProcess::Running);
        stop(*process);
        QCOMPARE(errors, expected);
    }

    // Without a window manager a full-screen window keeps its size but still
    // asks for full screen; tests/stage checks it under a window manager.
    void windowSize_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("fullScreen");
        // 800x600 is the size when no --size is given, in a window or not.
        QTest::newRow("no options: full screen") << QStringList() << QSize(800, 600) << true;
        QTest::newRow("--size alone: full screen") << QStringList{"--size", "640x400"} << QSize(640, 400) << true;
        QTest::newRow("--windowed") << QStringList{"--windowed"} << QSize(800, 600) << false;
        QTest::newRow("--windowed --size 640x400") << QStringList{"--windowed", "--size", "640x400"}
                                                   << QSize(640, 400) << false;
        // The options in the other order, and a size of another shape.
        QTest::newRow("--size 1000x300 --windowed") << QStringList{"--size", "1000x300", "--windowed"}
                                                    << QSize(1000, 300) << false;
    }

    void windowSize()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QSize, expected);
        QFETCH(bool, fullScreen);
        // Made by the first row and shared by the rest, as it cannot be filled twice. It has no
        // music, so the show waits at its first moment and the window stays up to be measured.
        const QString folder = m_root.filePath(QStringLiteral("still"));
        if (!QFileInfo::exists(folder))
            QCOMPARE(makeDataFolder(QStringLiteral("still"), nullptr), folder);
        auto process = start(QStringList{QStringLiteral("--data"), folder} + arguments);
        // A default QSize is -1 by -1 and equals no expected size, so the loop below runs at least
        // once.
        QSize seen;
        unsigned long window = 0;
        const QDeadlineTimer deadline(30000);
        // Polls until the size is the expected one, not merely until a window appears, since a new
        // window may still be resized. On a timeout the last size seen goes into the comparison.
        while (seen != expected && !deadline.hasExpired() && process->state() != QProcess::NotRunning) {
            QTest::qWait(100);
            window = m_x.find(process->processId(), "KALMORIX");
            if (window)
                seen = m_x.size(window);
        }
        // Asked before stop(), because the window goes away with its process.
        const bool asked = window && m_x.asksForFullScreen(window);
        stop(*process);
        QCOMPARE(seen, expected);
        QCOMPARE(asked, fullScreen);
    }

    // Last, as it moves the install: with no ./data and no --data the program
    // finds the data installed beside it, wherever the prefix has gone. The
    // installed music is swapped for a short piece so the show ends soon.
    void findsTheInstalledDataAfterARelocation()
    {
        const QString music = m_prefix + QStringLiteral("/share/games/kalmorix/") + QLatin1String(ShowFiles::kMusic);
        // Removed first because QFile::copy refuses to replace an existing file.
        QVERIFY(QFile::remove(music));
        QVERIFY(QFile::copy(fixture("very-short-300-samples.mp3"), music));
        const QString moved = m_root.filePath(QStringLiteral("elsewhere/opt"));
        // Only the parent folder is made; the rename itself brings opt into being.
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QDir().rename(m_prefix, moved));
        // From here on program() and the paths below refer to the new place.
        m_prefix = moved;
        // A ./data in the working folder would let the show run without finding the installed
        // data, and the test would prove nothing.
        QVERIFY(!QFileInfo::exists(emptyDir() + QStringLiteral("/data")));
        auto process = start({});
        expectCleanEnd(*process);

        // The exporter, in libexec, finds the same data from the program's
        // place. A still frame must lie within the show: the full music again.
        const QString movedMusic = m_prefix + QStringLiteral("/share/games/kalmorix/") + QLatin1String(ShowFiles::kMusic);
        QVERIFY(QFile::remove(movedMusic));
        QVERIFY(QFile::copy(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data/") + QLatin1String(ShowFiles::kMusic),
                            movedMusic));
        const QString still = m_root.filePath(QStringLiteral("still-15900.png"));
        // The exporter is reached through the player's own command line, not by its path in
        // libexec.
        auto exporter = start({QStringLiteral("--frame"), QStringLiteral("15.9"), still, QStringLiteral("--size"),
                               QStringLiteral("400x300")});
        QVERIFY(exporter->waitForFinished(60000));
        const QByteArray errors = exporter->readAllStandardError();
        QCOMPARE(exporter->exitCode(), 0);
        // The report must come first on standard error, so a warning printed before it fails the
        // test.
        QVERIFY2(errors.startsWith("kalmorix: wrote "), errors);
        // Drawn from the installed pictures: the flash image, not a blank frame.
        const QImage frame(still);
        QCOMPARE(frame.size(), QSize(400, 300));
        // The middle of the 400x300 frame.
        QVERIFY(frame.pixelColor(200, 150) != QColor(Qt::black));
    }
};

// No window platform is needed here: the windows belong to the programs started, and QImage works
// without a GUI application.
QTEST_GUILESS_MAIN(InstalledProgramTest)
#include "InstalledProgramTest.moc"
