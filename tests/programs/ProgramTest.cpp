// The built program, run as a user would: every road ends with status 0.
#include "XShowWindow.h"
#include "show/ShowFiles.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts the built program as a child process and judges it from outside: exit status, standard
// output and error, running time, and for one test the window it opens. A test makes a temporary
// working folder, sets up the child's environment through a helper or by itself, starts the
// program and waits with a time limit before it compares. The helpers are static and the folders
// and processes are local to the tests, so no state passes from one test or row to the next. A
// slot ending in _data fills the rows that the slot of the same name fetches by column name, so
// names and types must agree in both.
class ProgramTest : public QObject
{
    Q_OBJECT

private:
    // A working directory with data/, optionally holding the given music file.
    static bool makeWorkDir(QTemporaryDir& dir, const QString& music)
    {
        // The folder is deleted with the QTemporaryDir, so the caller's object has to outlive the
        // process that works in it.
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("data")))
            return false;
        // Without music the data folder stays empty and the result is true. QFile::copy does not
        // overwrite, so a second call with music on the same folder returns false.
        return music.isEmpty() || QFile::copy(music, dir.filePath(QStringLiteral("data/") + QLatin1String(ShowFiles::kMusic)));
    }

    // The program in `workDir` with neither DISPLAY nor WAYLAND_DISPLAY, on
    // SDL's dummy driver, and QT_QPA_PLATFORM set to `platform` (unset when
    // empty).
    static void prepareWithoutDisplay(QProcess& process, const QString& workDir, const QString& platform)
    {
        // The rest of the test's own environment is kept, such as search paths the program may
        // need to start.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Removed first, so a platform set for the test run itself does not reach the program in
        // the rows that force none.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Wayland clients look up their socket in this folder, by default under the name
        // wayland-0. Removing WAYLAND_DISPLAY alone could still lead them to the compositor of the
        // session the tests run in.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workDir);
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        // Only prepares: the caller starts the process afterwards, since an environment set after
        // start() has no effect on the running child.
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir);
    }

    // An empty audioDriver leaves SDL_AUDIODRIVER unset; a pulseServer, when
    // given, is where libpulse looks for a server.
    static void startProgram(QProcess& process, const QString& workDir, const QString& audioDriver,
                             const QString& pulseServer = QString(), const QStringList& arguments = {})
    {
        // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM stay as the test run has them, unlike in
        // prepareWithoutDisplay, so the program can open its window.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable is removed and not set to an empty string, so that SDL probes its drivers
        // by itself even when the test run names one.
        if (audioDriver.isEmpty())
            env.remove(QStringLiteral("SDL_AUDIODRIVER"));
        else
            env.insert(QStringLiteral("SDL_AUDIODRIVER"), audioDriver);
        if (!pulseServer.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), pulseServer);
        // Qt would otherwise warn about a missing runtime directory on stderr.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workDir);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir);
        // start() does not wait. A program that cannot be started shows up in the caller, where
        // waitForStarted or waitForFinished returns false.
        process.start(QStringLiteral(KALMORIX_PROGRAM), arguments);
    }

    // Started with `environment` changed by `set` (a null value removes the
    // variable) and `arguments`, in a working folder with an empty data/;
    // true when it ended within 20 s, with its status and stderr.
    static bool runToEnd(const QTemporaryDir& dir, const QList<QPair<QString, QString>>& set,
                         const QStringList& arguments, int* status, QByteArray* errors)
    {
        // Standard output has to stay empty too, or the result is false. After a timeout or a
        // crash *status and *errors are left as the caller set them.
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        // Applied in list order on top of the two defaults above, so a later entry for the same
        // name wins: QT_QPA_PLATFORM with null and then with "offscreen" ends as "offscreen". The
        // test is isNull, so an empty string that is not null would set the variable to nothing
        // instead of removing it.
        for (const auto& [name, value] : set) {
            if (value.isNull())
                env.remove(name);
            else
                env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(KALMORIX_PROGRAM), arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit) {
            // The child is ended and reaped here, so a program that hangs does not run on into the
            // next row.
            process.kill();
            process.waitForFinished();
            return false;
        }
        *status = process.exitCode();
        *errors = process.readAllStandardError();
        // The status and the error text are already stored at this point, even when output makes
        // the result false.
        return process.readAllStandardOutput().isEmpty();
    }

    // An X display number no server listens on.
    static QString deadXDisplay()
    {
        // A local X server keeps its socket file here under its display number. With X209 and X210
        // present the loop stops at 211 and the result is ":211".
        int number = 209;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            ++number;
        return QStringLiteral(":%1").arg(number);
    }

private slots:
    // No output at all: only the program's own line, none of the audio
    // libraries' (alsa-lib prints a few lines for each card SDL probes).
    void withoutAudioPrintsOneLineAndExitsZero_data()
    {
        // The second column decides whether libpulse is pointed at a socket that does not exist.
        // The first row needs no such thing, as SDL fails on the driver name itself.
        QTest::addColumn<QString>("audioDriver");
        QTest::addColumn<bool>("missingServer");
        QTest::newRow("SDL driver that does not exist") << QStringLiteral("nosuchdriver") << false;
        QTest::newRow("no sound server, no sound card") << QString() << true;
    }

    // The whole of standard error is compared, so one more line from a library fails the test as
    // surely as a missing one. Lack of sound ends with status 0, while lack of a display ends with
    // 1.
    void withoutAudioPrintsOneLineAndExitsZero()
    {
        QFETCH(QString, audioDriver);
        QFETCH(bool, missingServer);
        // This is ALSA's control device of the first card. With no sound server SDL can still open
        // the card directly, and the program would then play instead of giving up.
        if (missingServer && QFile::exists(QStringLiteral("/dev/snd/controlC0")))
            QSKIP("this machine has a sound card, so the program has sound");
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        QProcess process;
        // The socket path lies in the test's own folder and is never created, so the connection
        // fails and a sound server of the user's session is not reached.
        startProgram(process, dir.path(), audioDriver,
                     missingServer ? QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server")) : QString());
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardError(), QByteArray("FMOD failed to init, aborting.\n"));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // Qt would abort with a core dump; the program says why in one line.
    void withoutDisplayPrintsOneLineAndFails_data()
    {
        // The null string of the first row leaves QT_QPA_PLATFORM unset, so Qt's own choice of
        // platform is covered beside the two forced ones.
        QTest::addColumn<QString>("platform");
        QTest::newRow("unforced") << QString();
        QTest::newRow("xcb forced") << QStringLiteral("xcb");
        QTest::newRow("wayland forced") << QStringLiteral("wayland");
    }

    // All three rows expect the same line: forcing a platform must not change what is said when no
    // display is named.
    void withoutDisplayPrintsOneLineAndFails()
    {
        QFETCH(QString, platform);
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        QProcess process;
        prepareWithoutDisplay(process, dir.path(), platform);
        process.start(QStringLiteral(KALMORIX_PROGRAM), {});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(process.readAllStandardError(),
                 QByteArray("kalmorix: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                            "set); --render needs none\n"));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    // Qt's -display is where its xcb platform shows the window, with DISPLAY
    // unset (over ssh, say): the window comes up on that display.
    void displayArgumentIsADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        // Read from the test's own environment, because prepareWithoutDisplay takes DISPLAY away
        // from the child. The program can then learn of the display from its arguments alone.
        const QString display = qEnvironmentVariable("DISPLAY");
        QTest::newRow("-display") << QStringList{"--windowed", "-display", display} << QString();
        // Qt takes its own options with one dash or two, so both spellings have to count as naming
        // a display.
        QTest::newRow("--display") << QStringList{"--windowed", "--display", display} << QString();
        QTest::newRow("-platform xcb -display")
            << QStringList{"--windowed", "-platform", "xcb", "-display", display} << QString();
        QTest::newRow("QT_QPA_PLATFORM=xcb, -display") << QStringList{"--windowed", "-display", display}
                                                       << QStringLiteral("xcb");
    }

    void displayArgumentIsADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        // The test's own connection to the X server, used to look for the program's window and to
        // close it.
        XShowWindow x;
        QVERIFY2(x.isOpen(), "the test's own X display");
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        QProcess process;
        prepareWithoutDisplay(process, dir.path(), platform);
        process.start(QStringLiteral(KALMORIX_PROGRAM), arguments);
        QVERIFY(process.waitForStarted());
        unsigned long window = 0;
        const QDeadlineTimer deadline(20000);
        // Ends when the window is found, after 20 s, or when the program has ended. The last case
        // makes an early failure show at once instead of after the full wait.
        while (!window && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            // Serves as the pause between two looks at the server: up to 100 ms, less if the
            // program ends, and it also brings state() up to date.
            process.waitForFinished(100);
            window = x.find(process.processId(), "KALMORIX");
        }
        // With no window found, what the program wrote to standard error becomes the failure
        // message.
        QVERIFY2(window, process.readAllStandardError().constData());
        // The program is asked to close, not killed, so the checks below see its own way out: a
        // normal exit with status 0.
        x.close(window);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // A platform Qt starts but that has no OpenGL windows: Qt would crash
    // the show's first frame; the program names the platform in one line.
    void platformWithoutOpenGlPrintsOneLineAndFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("qpaPlatform");
        QTest::addColumn<bool>("keepDisplay");
        // The platform as the message names it, without its options: "vnc:port=0" is reported as
        // "vnc".
        QTest::addColumn<QString>("name");
        QTest::newRow("-platform offscreen") << QStringList{"--windowed", "-platform", "offscreen"} << QString()
                                             << false << QStringLiteral("offscreen");
        // With a display to connect to, the platform itself must still be refused.
        QTest::newRow("-platform offscreen, DISPLAY set") << QStringList{"-platform", "offscreen"} << QString()
                                                          << true << QStringLiteral("offscreen");
        QTest::newRow("QT_QPA_PLATFORM=offscreen") << QStringList{"--windowed"} << QStringLiteral("offscreen")
                                                   << false << QStringLiteral("offscreen");
        QTest::newRow("-platform minimal") << QStringList{"--windowed", "-platform", "minimal"} << QString()
                                           << false << QStringLiteral("minimal");
        // Port 0: any free one, as other runs may hold a fixed one.
        QTest::newRow("-platform vnc:port=0") << QStringList{"--windowed", "-platform", "vnc:port=0"} << QString()
                                              << false << QStringLiteral("vnc");
    }

    void platformWithoutOpenGlPrintsOneLineAndFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, qpaPlatform);
        QFETCH(bool, keepDisplay);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        // Both variables are removed first. If the row forces a platform, its entry is appended
        // below and wins, since runToEnd applies the list in order.
        QList<QPair<QString, QString>> set{{QStringLiteral("WAYLAND_DISPLAY"), QString()},
                                           {QStringLiteral("QT_QPA_PLATFORM"), QString()}};
        // A kept DISPLAY is simply not mentioned in the list, so the child inherits the one of the
        // test run.
        if (!keepDisplay)
            set.append({QStringLiteral("DISPLAY"), QString()});
        if (!qpaPlatform.isEmpty())
            set.append({QStringLiteral("QT_QPA_PLATFORM"), qpaPlatform});
        int status = -1;
        QByteArray errors;
        QVERIFY(runToEnd(dir, set, arguments, &status, &errors));
        // The text is compared before the status, so a failure shows what the program said and not
        // just a number.
        QCOMPARE(QString::fromLocal8Bit(errors),
                 QStringLiteral("kalmorix: Qt's %1 platform cannot draw the show (it has no OpenGL windows); "
                                "--render needs no display\n")
                     .arg(name));
        QCOMPARE(status, 1);
    }

    // A display that is named but does not answer: Qt would print several
    // lines and abort; the program says which display in one line.
    void deadDisplayPrintsOneLineAndFails_data()
    {
        // In these rows an empty string for a variable stands for "not set"; the test turns it
        // into the null that runToEnd removes by.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("qpaPlatform");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("expected");
        // Asked once, so the number in the arguments or DISPLAY is the same as in the expected
        // line.
        const QString dead = deadXDisplay();
        const QString xLine = QStringLiteral("kalmorix: cannot connect to the X display %1; --render needs none\n");
        const QString waylandLine
            = QStringLiteral("kalmorix: cannot connect to the Wayland display %1; --render needs none\n");
        QTest::newRow("DISPLAY") << QStringList{"--windowed"} << dead << QString() << QString() << xLine.arg(dead);
        QTest::newRow("DISPLAY, xcb forced") << QStringList{"--windowed"} << dead << QStringLiteral("xcb")
                                             << QString() << xLine.arg(dead);
        QTest::newRow("-display, no DISPLAY") << QStringList{"--windowed", "-display", dead} << QString()
                                              << QString() << QString() << xLine.arg(dead);
        // If the program tried DISPLAY first it would connect and show its window. The expected
        // line names the dead display from the argument.
        QTest::newRow("-display wins over a live DISPLAY")
            << QStringList{"-platform", "xcb", "-display", dead} << qEnvironmentVariable("DISPLAY") << QString()
            << QString() << xLine.arg(dead);
        // The name is looked up in XDG_RUNTIME_DIR, which runToEnd sets to the row's temporary
        // folder, and nothing there is called wayland-77.
        QTest::newRow("WAYLAND_DISPLAY, no socket") << QStringList{"--windowed"} << QString()
                                                    << QStringLiteral("wayland") << QStringLiteral("wayland-77")
                                                    << waylandLine.arg(QStringLiteral("wayland-77"));
        // A compositor that went away leaves its socket file behind.
        QTest::newRow("WAYLAND_DISPLAY, stale socket file")
            << QStringList{"--windowed"} << QString() << QString() << QStringLiteral("stale")
            << waylandLine.arg(QStringLiteral("stale"));
        // Qt tries such a list from left to right. Neither display answers, and the line names
        // that of the first entry, the Wayland one.
        QTest::newRow("fallback list, neither answers")
            << QStringList{"--windowed"} << dead << QStringLiteral("wayland;xcb") << QStringLiteral("wayland-77")
            << waylandLine.arg(QStringLiteral("wayland-77"));
    }

    void deadDisplayPrintsOneLineAndFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, display);
        QFETCH(QString, qpaPlatform);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        // An ordinary empty file in the folder used as XDG_RUNTIME_DIR: the name "stale" is found
        // there, but nothing listens behind it. It is made for all rows, though one row names it.
        QFile stale(dir.filePath(QStringLiteral("stale")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        // All four variables are set or removed explicitly, so the session of the test run cannot
        // sway a row. Qt also looks at XDG_SESSION_TYPE when it picks a platform, hence its
        // removal.
        const QList<QPair<QString, QString>> set{
            {QStringLiteral("DISPLAY"), display.isEmpty() ? QString() : display},
            {QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay.isEmpty() ? QString() : waylandDisplay},
            {QStringLiteral("QT_QPA_PLATFORM"), qpaPlatform.isEmpty() ? QString() : qpaPlatform},
            {QStringLiteral("XDG_SESSION_TYPE"), QString()}};
        int status = -1;
        QByteArray errors;
        QVERIFY(runToEnd(dir, set, arguments, &status, &errors));
        QCOMPARE(QString::fromLocal8Bit(errors), expected);
        QCOMPARE(status, 1);
    }

    // Run from the build tree in a folder without data/, the show and its
    // export look for the data in one folder: the lines about the missing
    // music name the same file.
    void playerAndExporterLookForTheDataInOneFolder()
    {
        // makeWorkDir is not used here, as it would create the data folder whose absence this test
        // is about.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess player;
        startProgram(player, dir.path(), QStringLiteral("dummy"), QString(), {QStringLiteral("--windowed")});
        QVERIFY(player.waitForStarted());
        QByteArray playerErrors;
        const QByteArray playerMarker("cannot play \"");
        const QDeadlineTimer deadline(20000);
        // Standard error may arrive in pieces, so it is collected until the end of the message is
        // in. Stopping at its beginning could cut the path short.
        while (!playerErrors.contains("\": no such file") && !deadline.hasExpired()
               && player.state() != QProcess::NotRunning) {
            // This waits on the current read channel, by default standard output. Text on standard
            // error is buffered meanwhile and read on the next line, after 100 ms at most.
            player.waitForReadyRead(100);
            playerErrors += player.readAllStandardError();
        }
        // Without music the player does not end by itself, so it is killed and its exit status is
        // not looked at.
        player.kill();
        player.waitForFinished();
        // Searched for anywhere in the text, since other lines may come before it.
        const qsizetype from = playerErrors.indexOf(playerMarker);
        QVERIFY2(from >= 0, playerErrors.constData());
        const qsizetype start = from + playerMarker.size();
        // The path runs from behind the marker's quote to the next quote. In cannot play "/d/m":
        // no such file the marker fills 0 to 12, start is 13, the closing quote is at 17, and 4
        // characters are taken.
        const QString playerMusic = QString::fromLocal8Bit(playerErrors.mid(start, playerErrors.indexOf('"', start) - start));

        QProcess exporter;
        // The picture's name is relative, so it would appear in the temporary folder, where the
        // last check looks for it.
        startProgram(exporter, dir.path(), QStringLiteral("dummy"), QString(),
                     {QStringLiteral("--frame"), QStringLiteral("0"), QStringLiteral("frame.png")});
        QVERIFY(exporter.waitForFinished(60000));
        QCOMPARE(exporter.exitCode(), 1);
        const QByteArray exporterErrors = exporter.readAllStandardError();
        const QByteArray exporterMarker("kalmorix: cannot read the music: ");
        QVERIFY2(exporterErrors.startsWith(exporterMarker) && exporterErrors.endsWith(": missing\n"),
                 exporterErrors.constData());
        // The 10 is the length of ": missing" with its line end. For the path /d/m the text has 33
        // + 4 + 10 = 47 characters, and the 4 from position 33 are taken.
        const QString exporterMusic = QString::fromLocal8Bit(
            exporterErrors.mid(exporterMarker.size(), exporterErrors.size() - exporterMarker.size() - 10));

        // Both processes share a working directory, so the path must be absolute to show which
        // folder was really chosen.
        QVERIFY2(QDir::isAbsolutePath(playerMusic) && playerMusic.endsWith(QLatin1String(ShowFiles::kMusic)),
                 qPrintable(playerMusic));
        QCOMPARE(exporterMusic, playerMusic);
        // A failed export must not leave an empty or partial picture behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("frame.png"))));
    }

    // Checked before any window or sound: one line and the usage hint, status 2.
    void badDataFolderIsAnOptionError_data()
    {
        // Both names are relative and are resolved in the working directory, where the test
        // creates data/file but nothing called nosuch.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("nosuch") << QStringLiteral("no such folder");
        QTest::newRow("a file") << QStringLiteral("data/file") << QStringLiteral("not a folder");
    }

    // The message must repeat the folder as it was typed, not as an absolute path.
    void badDataFolderIsAnOptionError()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        QFile file(dir.filePath(QStringLiteral("data/file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess process;
        // The environment is inherited unchanged, with no sound driver or runtime folder set,
        // because the option is refused before either matters.
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(KALMORIX_PROGRAM), {QStringLiteral("--data"), folder});
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
                 QStringLiteral("kalmorix: invalid value '%1' for --data (%2)\n"
                                "Try 'kalmorix --help' for more information.\n")
                     .arg(folder, reason));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }

    void endsByItselfTwoSecondsAfterTheMusic()
    {
        // If KALMORIX_SOURCE_DIR is not set, the path begins at the root folder and the check
        // below fails with that path as its message.
        const QString music = qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/tests/sound/fixtures/sine-1k-44100-stereo.mp3");
        QVERIFY2(QFile::exists(music), qPrintable(music));
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, music));
        QProcess process;
        QElapsedTimer timer;
        // Started before the process, so the time to start up counts as well. That can only
        // lengthen the result, and the test sets a lower bound, with 30 s as the upper one.
        timer.start();
        startProgram(process, dir.path(), QStringLiteral("dummy"));
        QVERIFY(process.waitForFinished(30000));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // About one second of music, then the two-second wait.
        QVERIFY2(elapsed >= 2900, qPrintable(QString::number(elapsed)));
    }

    // --start moves the music before it plays; the end still comes 2 s after
    // it. The real track is 122 s long, so a start that was ignored shows.
    void startSkipsAheadAndTheEndStillComes_data()
    {
        // From 119 about 3 s of music and the 2 s wait remain, some 5 s, so 2900 ms also tells
        // this row from a jump past the end. From 500 just the wait remains, 2000 ms less 100 ms
        // of slack.
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("atLeastMs");
        QTest::newRow("3 s before the end") << QStringLiteral("119") << 2900;
        QTest::newRow("past the end") << QStringLiteral("500") << 1900;
    }

    void startSkipsAheadAndTheEndStillComes()
    {
        QFETCH(QString, start);
        QFETCH(int, atLeastMs);
        const QString data = qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        startProgram(process, dir.path(), QStringLiteral("dummy"), QString(),
                     {QStringLiteral("--data"), data, QStringLiteral("--start"), start});
        // A start that was ignored would take about 122 + 2 = 124 s and run into this limit.
        QVERIFY(process.waitForFinished(30000));
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // A start past the end is no error: nothing may be printed in either row.
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QVERIFY2(elapsed >= atLeastMs, qPrintable(QString::number(elapsed)));
    }

    // The end after two seconds belongs to music that has finished. With none to play, the show
    // must not take that for an end.
    void withoutMusicKeepsRunningUntilClosed()
    {
        QTemporaryDir dir;
        QVERIFY(makeWorkDir(dir, QString()));
        QProcess process;
        startProgram(process, dir.path(), QStringLiteral("dummy"));
        QVERIFY(process.waitForStarted());
        // False means still running after 4 s, twice the wait that follows music. It would also be
        // false for a program that never started, which the check before it rules out.
        QVERIFY(!process.waitForFinished(4000));
        QCOMPARE(process.state(), QProcess::Running);
        process.kill();
        process.waitForFinished();
    }
};

// The test itself runs on a QCoreApplication and needs no Qt platform, so the display variables
// matter to the child processes and to the X connection alone. The moc file has to be included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
