// The command line, parsed in-process: every option, its defaults, and one
// line naming each bad option or value.
#include "export/media/ExportFormats.h"
#include "programs/CommandLine.h"

#include <QTest>

// Feeds argument lists to CommandLine::parse and compares the action, settings, message and exit
// status that come back. Qt Test runs the private slots as tests, and a slot whose name ends in
// _data fills the table of rows that the slot of the same name then runs through, once per row.
// The tests keep no state in the class: each one parses its own lists, so they can be run alone or
// in any order. Bad input is gathered in one table, where a row pairs the arguments with the exact
// complaint. The metatype declaration lets CommandLine::Action be a column type in those tables.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject
{
    Q_OBJECT

private:
    // Puts the program's name in front, the place argv[0] has in a real command line, so the tests
    // list just what a user would type after it. It sits outside the slots section, so Qt Test
    // does not take it for a test.
    static CommandLine parse(const QStringList& options)
    {
        return CommandLine::parse(QStringList{QStringLiteral("kalmorix")} + options);
    }

private slots:
    void defaultsPlayTheShow()
    {
        // The empty braces make an empty QStringList, so the program's name is the whole command
        // line.
        const CommandLine line = parse({});
        QCOMPARE(line.action(), CommandLine::Action::Play);
        QCOMPARE(line.exitStatus(), 0);
        QVERIFY(!line.startupSettings().windowed);
        QVERIFY(!line.startupSettings().loop);
        // The window and the export have defaults of their own, 800x600 here and 1920x1080 below,
        // although one option, --size, sets either of them.
        QCOMPARE(line.startupSettings().windowSize, QSize(800, 600));
        QVERIFY(line.dataDir().isEmpty());
        QCOMPARE(line.startupSettings().start, 0.0);
        QCOMPARE(line.exportSettings().size, QSize(1920, 1080));
        QCOMPARE(line.exportSettings().fps, 60);
        // QCOMPARE compares doubles with a relative tolerance, which shrinks to nothing at zero:
        // against 0.0 the value has to be exactly zero.
        QCOMPARE(line.exportSettings().from, 0.0);
        // A negative end means that no --to was given. The test pins the sign and leaves the exact
        // number free.
        QVERIFY(line.exportSettings().to < 0.0);
    }

    void playOptions()
    {
        // The values differ from the defaults wherever defaultsPlayTheShow checks one, so an
        // option that was read but not stored would fail here.
        const CommandLine line = parse({"--windowed", "--size", "1024x768", "--data", "/some/where", "--start", "22.5",
                                        "--loop", "--screen", "HDMI-1", "--audio-device", "alsa_output.hdmi"});
        QCOMPARE(line.action(), CommandLine::Action::Play);
        QCOMPARE(line.startupSettings().screen, QStringLiteral("HDMI-1"));
        QCOMPARE(line.startupSettings().audioDevice, QStringLiteral("alsa_output.hdmi"));
        QVERIFY(line.startupSettings().windowed);
        QVERIFY(line.startupSettings().loop);
        QCOMPARE(line.startupSettings().windowSize, QSize(1024, 768));
        QCOMPARE(line.dataDir(), QStringLiteral("/some/where"));
        QCOMPARE(line.startupSettings().start, 22.5);
    }

    void syncEpochs_data()
    {
        // Columns have to be added before the first row, and a row streams its values in this
        // order. The type given here must be the one QFETCH names in the test, or the fetch fails.
        // String literals are stored as QString.
        QTest::addColumn<QString>("epoch");
        QTest::addColumn<double>("seconds");
        // Zero is a valid epoch, so the number cannot tell whether --sync was given; the test
        // checks a separate flag for that.
        QTest::newRow("the Unix epoch") << "0" << 0.0;
        QTest::newRow("whole seconds") << "1799085600" << 1799085600.0;
        // A quarter and a half are exact in binary. QCOMPARE's tolerance of about one part in
        // 10^12 is near 0.002 seconds at this size, so a dropped fraction would still be noticed.
        QTest::newRow("fractional seconds") << "1799085600.25" << 1799085600.25;
        // The same instant as the whole seconds above: 20822 days of 86400 seconds make
        // 1799020800, and 18 hours add 64800, which gives 1799085600. A reading in local time
        // would miss it on a machine whose zone is not UTC.
        QTest::newRow("a UTC time") << "2027-01-04T18:00:00Z" << 1799085600.0;
        QTest::newRow("a UTC time with a fraction") << "2027-01-04T18:00:00.5Z" << 1799085600.5;
        QTest::newRow("the epoch as a UTC time") << "1970-01-01T00:00:00Z" << 0.0;
    }

    void syncEpochs()
    {
        QFETCH(QString, epoch);
        QFETCH(double, seconds);
        // --loop and --sync are accepted together, whereas --sync with --start is an error in the
        // table further down.
        const CommandLine line = parse({"--loop", "--sync", epoch});
        QCOMPARE(line.action(), CommandLine::Action::Play);
        QVERIFY(line.startupSettings().sync);
        QCOMPARE(line.startupSettings().syncEpoch, seconds);
        // Without the option the flag must be off, which keeps "no --sync" apart from "--sync 0".
        QVERIFY(!parse({}).startupSettings().sync);
    }

    void renderOptions()
    {
        // One value is joined to its option with an equals sign and the others follow as separate
        // arguments; both spellings have to work in the same line.
        const CommandLine line =
            parse({"--render", "out.mkv", "--size=640x360", "--fps", "30", "--jobs", "6", "--from", "20", "--to", "24.5"});
        QCOMPARE(line.action(), CommandLine::Action::Render);
        QCOMPARE(line.exportSettings().jobs, 6);
        // Not given: as many as the machine has cores for, decided when it runs.
        QCOMPARE(parse({"--render", "out.mkv"}).exportSettings().jobs, 0);
        QCOMPARE(line.exportSettings().file, QStringLiteral("out.mkv"));
        QCOMPARE(line.exportSettings().size, QSize(640, 360));
        QCOMPARE(line.exportSettings().fps, 30);
        QCOMPARE(line.exportSettings().from, 20.0);
        QCOMPARE(line.exportSettings().to, 24.5);
    }

    void frameOptions()
    {
        // The time is the value of --frame, while the file name is a plain argument of its own.
        // That is why a missing file gets its own message in the errors table, and why an option
        // may still follow the name.
        const CommandLine line = parse({"--frame", "27", "shot.png", "--size", "320x240"});
        QCOMPARE(line.action(), CommandLine::Action::Frame);
        QCOMPARE(line.exportSettings().frameTime, 27.0);
        // The picture's name lands in the same field that --render fills with its output file.
        QCOMPARE(line.exportSettings().file, QStringLiteral("shot.png"));
        QCOMPARE(line.exportSettings().size, QSize(320, 240));
    }

    // --wall, --tile and --bezel go to the window and to both exports alike;
    // without them the picture is a wall of one screen.
    void wallOptions_data()
    {
        // The three rows describe one and the same wall, so a single set of expectations serves
        // them all.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("play") << QStringList{"--windowed", "--wall", "3x2", "--tile", "2,1", "--bezel", "40,30"};
        QTest::newRow("frame") << QStringList{"--frame", "3", "a.png", "--wall=3x2", "--tile=2,1", "--bezel=40,30"};
        // Here --tile comes before --wall. The tile's valid range depends on the size of the wall,
        // so it can be judged only once the whole line has been read.
        QTest::newRow("render") << QStringList{"--render", "a.mp4", "--bezel", "40,30", "--tile", "2,1", "--wall", "3x2"};
    }

    void wallOptions()
    {
        QFETCH(QStringList, options);
        const CommandLine line = parse(options);
        QCOMPARE(line.exitStatus(), 0);
        // Both copies of the wall are checked whatever the action is, so a play line has to fill
        // the export's wall too, and an export line the window's.
        for (const WallTile& wall : {line.startupSettings().wall, line.exportSettings().wall}) {
            // The two numbers of each option differ, 3 and 2, 2 and 1, 40 and 30, so swapping
            // columns with rows or horizontal with vertical would fail.
            QCOMPARE(wall.columns, 3);
            QCOMPARE(wall.rows, 2);
            // Tiles count from zero: on a wall 3 wide and 2 high, 2,1 is the last column and the
            // last row.
            QCOMPARE(wall.column, 2);
            QCOMPARE(wall.row, 1);
            QCOMPARE(wall.bezelX, 40);
            QCOMPARE(wall.bezelY, 30);
        }
        // --bezel may be left out and then counts as zero both ways. --wall and --tile need each
        // other, so even this shortest wall names its tile.
        const CommandLine plain = parse({"--wall", "2x1", "--tile", "1,0"});
        QCOMPARE(plain.startupSettings().wall.bezelX, 0);
        QCOMPARE(plain.startupSettings().wall.bezelY, 0);
        QVERIFY(parse({}).startupSettings().wall.isWhole());
        QVERIFY(parse({"--frame", "3", "a.png"}).exportSettings().wall == WallTile());
    }

    void joinOptions()
    {
        // The value of --join is the file to write; the plain arguments after it are the parts to
        // read. --data is accepted here as it is when playing.
        const CommandLine line = parse({"--join", "show.mp4", "part-2.mp4", "part-1.mkv", "--data", "/some/where"});
        QCOMPARE(line.action(), CommandLine::Action::Join);
        // The export settings carry the kind of export themselves, next to the action, and the two
        // have to agree.
        QCOMPARE(line.exportSettings().kind, ExportSettings::Kind::Join);
        QCOMPARE(line.exportSettings().file, QStringLiteral("show.mp4"));
        // As named: the join orders them by their start.
        QCOMPARE(line.exportSettings().parts, (QStringList{"part-2.mp4", "part-1.mkv"}));
        QCOMPARE(line.dataDir(), QStringLiteral("/some/where"));
    }

    void noAudioLeavesOutTheSound_data()
    {
        QTest::addColumn<QStringList>("options");
        // This column type works because of the metatype declaration at the top of the file.
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<bool>("audio");
        QTest::newRow("render") << QStringList{"--render", "a.mp4"} << CommandLine::Action::Render << true;
        QTest::newRow("render, no audio") << QStringList{"--render", "a.mp4", "--no-audio"}
                                          << CommandLine::Action::Render << false;
        QTest::newRow("join") << QStringList{"--join", "a.mp4", "p.mp4"} << CommandLine::Action::Join << true;
        // --no-audio stands before the option it belongs to, so the check for a matching export
        // must not depend on the order typed.
        QTest::newRow("join, no audio") << QStringList{"--no-audio", "--join", "a.mp4", "p.mp4"}
                                        << CommandLine::Action::Join << false;
    }

    void noAudioLeavesOutTheSound()
    {
        QFETCH(QStringList, options);
        QFETCH(CommandLine::Action, action);
        QFETCH(bool, audio);
        const CommandLine line = parse(options);
        QCOMPARE(line.action(), action);
        QCOMPARE(line.exportSettings().audio, audio);
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<CommandLine::Action>("action");
        // Holds a fragment, not the whole text: the messages are long, and the test asks only
        // whether the fragment occurs in them.
        QTest::addColumn<QString>("contains");
        QTest::newRow("--help") << QStringList{"--help"} << CommandLine::Action::PrintHelp << "--render <FILE>";
        QTest::newRow("-h") << QStringList{"-h"} << CommandLine::Action::PrintHelp << "Usage: kalmorix [options]";
        // --fps 0 is out of range and also lacks --render, yet the help is printed with exit
        // status 0. The request for help has to be settled before the values are judged.
        QTest::newRow("help wins over a bad value")
            << QStringList{"--fps", "0", "--help"} << CommandLine::Action::PrintHelp << "--start <SECONDS>";
        // The macro has to be a string literal, as it is glued to its neighbours when compiled.
        // The line break at the end makes sure that nothing follows the version on its line.
        QTest::newRow("--version") << QStringList{"--version"} << CommandLine::Action::PrintVersion
                                   << "kalmorix " KALMORIX_VERSION "\n";
        QTest::newRow("-v") << QStringList{"-v"} << CommandLine::Action::PrintVersion << "kalmorix ";
    }
    // The help names every format of the export's table, what a --to past
    // the end does, and the join's options and parts.
    void helpNamesTheFormatsAndTheEnd()
    {
        // simplified() turns each run of spaces and line breaks into one space, so the phrases
        // below match however the help is wrapped or indented.
        const QString help = parse({"--help"}).message().simplified();
        const QStringList formats = exportFormatLines();
        // Keeps the loop below from passing on an empty list. The number has to change along with
        // the table when a format is added or removed.
        QCOMPARE(formats.size(), 5);
        // A format's line has to be free of double spaces and line breaks itself, because it is
        // looked up in text that has been simplified.
        for (const QString& format : formats)
            QVERIFY2(help.contains(format), qPrintable(format));
        QVERIFY2(help.contains(QStringLiteral("a time past the end ends there")), qPrintable(help));
        // The same range that the --fps errors quote; a new limit has to be changed in both
        // places.
        QVERIFY2(help.contains(QStringLiteral("1 to 240")), qPrintable(help));
        QVERIFY2(help.contains(QStringLiteral("[FILE.png] [PART...]")), qPrintable(help));
        QVERIFY2(help.contains(QStringLiteral("--join <FILE> Join parts that --render wrote of adjacent spans")),
                 qPrintable(help));
        QVERIFY2(help.contains(QStringLiteral("--no-audio Write the picture alone, with no sound stream (--render, "
                                              "--join).")),
                 qPrintable(help));
    }

    // Takes its rows from helpAndVersion_data. Qt Test pairs the two by name, so the slot standing
    // between them does no harm.
    void helpAndVersion()
    {
        QFETCH(QStringList, options);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, contains);
        const CommandLine line = parse(options);
        QCOMPARE(line.action(), action);
        // Help and version were asked for, so they count as success; errors() expects 2 for a line
        // that cannot be used.
        QCOMPARE(line.exitStatus(), 0);
        QVERIFY2(line.message().contains(contains), qPrintable(line.message()));
    }

    void versionHasThreeNumbers()
    {
        // The anchors make the pattern cover the whole text: 1.2.3 passes, while 1.2 and
        // 1.2.3-beta fail.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(CommandLine::version()).hasMatch(),
                 qPrintable(CommandLine::version()));
    }

    void qtOptionsPassThrough()
    {
        // No application object exists here to take Qt's own options out first, so the parser
        // meets them itself. It has to accept offscreen as the value of -platform, not as a stray
        // argument, and still read --windowed after -reverse, which has no value.
        const CommandLine line = parse({"-platform", "offscreen", "-reverse", "--windowed"});
        QCOMPARE(line.action(), CommandLine::Action::Play);
        QVERIFY(line.startupSettings().windowed);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("options");
        // Holds only the first line of the message; errors() adds the hint that follows it.
        QTest::addColumn<QString>("line");
        // The unknown option is quoted without its dashes, while the missing value below keeps
        // them. The comparison is exact, so such details count.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "kalmorix: Unknown option 'bogus'.";
        QTest::newRow("missing value") << QStringList{"--size"} << "kalmorix: Missing value after '--size'.";
        QTest::newRow("size without x") << QStringList{"--size", "800"}
                                        << "kalmorix: invalid value '800' for --size (expected WxH, such as 1280x720)";
        // This is a width of 0 and a height of 600, not a hexadecimal number.
        QTest::newRow("size zero") << QStringList{"--size", "0x600"}
                                   << "kalmorix: invalid value '0x600' for --size (expected WxH, such as 1280x720)";
        // A value that begins with a dash is still taken as the value of --size, so the complaint
        // is about the value and not about an unknown option.
        QTest::newRow("size negative") << QStringList{"--size", "-800x600"}
                                       << "kalmorix: invalid value '-800x600' for --size (expected WxH, such as 1280x720)";
        // There is an upper limit to the size as well, although the message does not mention it.
        QTest::newRow("size huge") << QStringList{"--size", "99999x600"}
                                   << "kalmorix: invalid value '99999x600' for --size (expected WxH, such as 1280x720)";
        QTest::newRow("start text") << QStringList{"--start", "soon"}
                                    << "kalmorix: invalid value 'soon' for --start (expected seconds, 0 or more)";
        QTest::newRow("start negative") << QStringList{"--start", "-1"}
                                        << "kalmorix: invalid value '-1' for --start (expected seconds, 0 or more)";
        // Qt's number conversion accepts nan and inf as doubles. Since nan makes every ordering
        // comparison false, a test for "less than 0" alone would let it through.
        QTest::newRow("start nan") << QStringList{"--start", "nan"}
                                   << "kalmorix: invalid value 'nan' for --start (expected seconds, 0 or more)";
        // Infinity is above 0, so it takes a check for a finite number to turn it away.
        QTest::newRow("start inf") << QStringList{"--start", "inf"}
                                   << "kalmorix: invalid value 'inf' for --start (expected seconds, 0 or more)";
        QTest::newRow("empty data") << QStringList{"--data", ""}
                                    << "kalmorix: invalid value '' for --data (expected a folder)";
        QTest::newRow("fps zero") << QStringList{"--render", "a.mp4", "--fps", "0"}
                                  << "kalmorix: invalid value '0' for --fps (expected a whole number of frames per "
                                     "second, 1 to 240)";
        QTest::newRow("fps negative") << QStringList{"--render", "a.mp4", "--fps", "-30"}
                                      << "kalmorix: invalid value '-30' for --fps (expected a whole number of frames "
                                         "per second, 1 to 240)";
        // A fraction is refused, not rounded to 30.
        QTest::newRow("fps fraction") << QStringList{"--render", "a.mp4", "--fps", "29.97"}
                                      << "kalmorix: invalid value '29.97' for --fps (expected a whole number of "
                                         "frames per second, 1 to 240)";
        // The first value past the limit; together with the zero above it marks both ends of the
        // range.
        QTest::newRow("fps above 240") << QStringList{"--render", "a.mp4", "--fps", "241"}
                                       << "kalmorix: invalid value '241' for --fps (expected a whole number of "
                                          "frames per second, 1 to 240)";
        // 0 and 65 lie just outside the range of 1 to 64; the others are negative, fractional and
        // not a number. The value becomes part of the row's name, so a failure shows which one it
        // was.
        for (const char* jobs : {"0", "65", "-2", "2.5", "many"}) {
            QTest::newRow(qPrintable(QStringLiteral("jobs %1").arg(QLatin1String(jobs))))
                << QStringList{"--render", "a.mp4", "--jobs", QLatin1String(jobs)}
                << QStringLiteral("kalmorix: invalid value '%1' for --jobs (expected a whole number of processes, 1 "
                                  "to 64)")
                       .arg(QLatin1String(jobs));
        }
        // The value is fine but the option has nothing to act on. With no export named the message
        // says what is needed; with the wrong one, as in the next row, it says what does not go
        // together.
        QTest::newRow("jobs without render") << QStringList{"--jobs", "4"} << "kalmorix: --jobs needs --render";
        QTest::newRow("jobs with join") << QStringList{"--join", "o.mp4", "a.mp4", "--jobs", "4"}
                                        << "kalmorix: --jobs cannot be used with --join";
        // Equal times are refused too, since the span between them would be empty.
        QTest::newRow("from equals to") << QStringList{"--render", "a.mp4", "--from", "5", "--to", "5"}
                                        << "kalmorix: --to (5) must come after --from (5)";
        QTest::newRow("from after to") << QStringList{"--render", "a.mp4", "--from", "6", "--to", "5"}
                                       << "kalmorix: --to (5) must come after --from (6)";
        QTest::newRow("from bad") << QStringList{"--render", "a.mp4", "--from", "x"}
                                  << "kalmorix: invalid value 'x' for --from (expected seconds, 0 or more)";
        QTest::newRow("empty render file") << QStringList{"--render", ""}
                                           << "kalmorix: invalid value '' for --render (expected a file name)";
        QTest::newRow("frame bad time") << QStringList{"--frame", "x", "a.png"}
                                        << "kalmorix: invalid value 'x' for --frame (expected seconds, 0 or more)";
        QTest::newRow("frame without file") << QStringList{"--frame", "3"}
                                            << "kalmorix: --frame needs the file to write: kalmorix --frame SECONDS "
                                               "FILE.png";
        // An empty name counts as no name. None, an empty one and two names all get the same
        // message, as --frame takes exactly one file.
        QTest::newRow("frame with an empty file name") << QStringList{"--frame", "3", ""}
                                                       << "kalmorix: --frame needs the file to write: kalmorix --frame "
                                                          "SECONDS FILE.png";
        QTest::newRow("frame with two files") << QStringList{"--frame", "3", "a.png", "b.png"}
                                              << "kalmorix: --frame needs the file to write: kalmorix --frame "
                                                 "SECONDS FILE.png";
        QTest::newRow("render and frame") << QStringList{"--render", "a.mp4", "--frame", "3", "b.png"}
                                          << "kalmorix: --render and --frame cannot be used together";
        QTest::newRow("fps without render") << QStringList{"--fps", "30"} << "kalmorix: --fps needs --render";
        QTest::newRow("to without render") << QStringList{"--to", "30"} << "kalmorix: --to needs --render";
        // Options for playing, such as --start, --loop, --windowed, --screen and --audio-device,
        // are refused with an export instead of being ignored.
        QTest::newRow("start with render") << QStringList{"--render", "a.mp4", "--start", "3"}
                                           << "kalmorix: --start cannot be used with --render";
        QTest::newRow("loop with render") << QStringList{"--render", "a.mp4", "--loop"}
                                          << "kalmorix: --loop cannot be used with --render";
        QTest::newRow("loop with frame") << QStringList{"--loop", "--frame", "3", "a.png"}
                                         << "kalmorix: --loop cannot be used with --frame";
        QTest::newRow("windowed with frame") << QStringList{"--frame", "3", "a.png", "--windowed"}
                                             << "kalmorix: --windowed cannot be used with --frame";
        QTest::newRow("screen with render") << QStringList{"--render", "a.mp4", "--screen", "1"}
                                            << "kalmorix: --screen cannot be used with --render";
        QTest::newRow("audio device with frame") << QStringList{"--frame", "3", "a.png", "--audio-device", "x"}
                                                 << "kalmorix: --audio-device cannot be used with --frame";
        QTest::newRow("empty screen") << QStringList{"--screen", ""}
                                      << "kalmorix: invalid value '' for --screen (expected a screen's name or number)";
        QTest::newRow("empty audio device") << QStringList{"--audio-device", ""}
                                            << "kalmorix: invalid value '' for --audio-device (expected an output's name)";
        // Shared by the rows below. The two-argument arg() fills %1 and %2 in one pass, so text
        // put in for the first is not searched for the second.
        const QString syncExpected = QStringLiteral("(expected Unix seconds or a UTC time such as 2027-01-04T18:00:00Z)");
        // 1e400 is beyond the largest double, about 1.8e308. The times fail for a space in place
        // of the T, for having no zone, for an offset instead of Z, for a day that February lacks
        // and for an hour past the end of the day.
        for (const char* epoch : {"soon", "", "nan", "inf", "1e400", "2027-01-04 18:00:00", "2027-01-04T18:00:00",
                                  "2027-01-04T18:00:00+01:00", "2027-02-30T18:00:00Z", "2027-01-04T25:00:00Z"})
            QTest::newRow(qPrintable(QStringLiteral("sync '%1'").arg(QLatin1String(epoch))))
                << QStringList{"--sync", epoch}
                << QStringLiteral("kalmorix: invalid value '%1' for --sync %2").arg(QLatin1String(epoch), syncExpected);
        QTest::newRow("sync with start") << QStringList{"--sync", "0", "--start", "3"}
                                         << "kalmorix: --sync cannot be used with --start: the clock says where the "
                                            "show is";
        QTest::newRow("sync with render") << QStringList{"--render", "a.mp4", "--sync", "0"}
                                          << "kalmorix: --sync cannot be used with --render";
        QTest::newRow("stray argument") << QStringList{"music.mp3"} << "kalmorix: unexpected argument 'music.mp3'";
        // The output file is the value of --render, so a second name has no place. After --join
        // the same argument would be a part.
        QTest::newRow("stray argument with render") << QStringList{"--render", "a.mp4", "b.mp4"}
                                                    << "kalmorix: unexpected argument 'b.mp4'";
        // --no-audio goes with --render and --join, which take no other export's options.
        QTest::newRow("no audio alone") << QStringList{"--no-audio"} << "kalmorix: --no-audio needs --render or --join";
        QTest::newRow("no audio with frame") << QStringList{"--frame", "3", "a.png", "--no-audio"}
                                             << "kalmorix: --no-audio cannot be used with --frame";
        // The join rows name a part as well, so that the refused option is the one thing wrong and
        // the message about missing parts cannot come instead.
        QTest::newRow("size with join") << QStringList{"--join", "o.mp4", "a.mp4", "--size", "640x360"}
                                        << "kalmorix: --size cannot be used with --join";
        QTest::newRow("fps with join") << QStringList{"--join", "o.mp4", "a.mp4", "--fps", "30"}
                                       << "kalmorix: --fps cannot be used with --join";
        QTest::newRow("from with join") << QStringList{"--join", "o.mp4", "a.mp4", "--from", "3"}
                                        << "kalmorix: --from cannot be used with --join";
        QTest::newRow("to with join") << QStringList{"--join", "o.mp4", "a.mp4", "--to", "3"}
                                      << "kalmorix: --to cannot be used with --join";
        QTest::newRow("loop with join") << QStringList{"--join", "o.mp4", "a.mp4", "--loop"}
                                        << "kalmorix: --loop cannot be used with --join";
        QTest::newRow("join without parts") << QStringList{"--join", "o.mp4"}
                                            << "kalmorix: --join needs the parts to join: kalmorix --join FILE PART...";
        // One empty name spoils the list, even next to a good one.
        QTest::newRow("join with an empty part") << QStringList{"--join", "o.mp4", "a.mp4", ""}
                                                 << "kalmorix: --join needs the parts to join: kalmorix --join FILE PART...";
        QTest::newRow("empty join file") << QStringList{"--join", "", "a.mp4"}
                                         << "kalmorix: invalid value '' for --join (expected a file name)";
        QTest::newRow("render and join") << QStringList{"--render", "a.mp4", "--join", "o.mp4", "p.mp4"}
                                         << "kalmorix: --render and --join cannot be used together";
        // The message names --frame first although --join was typed first: the order in the text
        // is fixed and does not follow the command line.
        QTest::newRow("frame and join") << QStringList{"--join", "o.mp4", "--frame", "3", "a.png"}
                                        << "kalmorix: --frame and --join cannot be used together";
        // The malformed walls come with a --tile, so that its absence is not what gets reported.
        QTest::newRow("wall malformed") << QStringList{"--wall", "2", "--tile", "0,0"}
                                  << "kalmorix: invalid value '2' for --wall (expected COLSxROWS, 1 to 64 each, such as 2x1)";
        // The wall is written with an x, the tile and the bezel with a comma; the separators are
        // not interchangeable.
        QTest::newRow("wall with a comma") << QStringList{"--wall", "2,1", "--tile", "0,0"}
                                  << "kalmorix: invalid value '2,1' for --wall (expected COLSxROWS, 1 to 64 each, such as 2x1)";
        QTest::newRow("wall zero") << QStringList{"--wall", "0x1", "--tile", "0,0"}
                                  << "kalmorix: invalid value '0x1' for --wall (expected COLSxROWS, 1 to 64 each, such as 2x1)";
        QTest::newRow("wall negative") << QStringList{"--wall=-2x1", "--tile", "0,0"}
                                  << "kalmorix: invalid value '-2x1' for --wall (expected COLSxROWS, 1 to 64 each, such as 2x1)";
        QTest::newRow("wall too many") << QStringList{"--wall", "65x1", "--tile", "0,0"}
                                  << "kalmorix: invalid value '65x1' for --wall (expected COLSxROWS, 1 to 64 each, such as 2x1)";
        // Neither has a default that could stand in for the other: a wall without a tile and a
        // tile without a wall are both errors.
        QTest::newRow("wall without tile") << QStringList{"--wall", "2x1"}
                                  << "kalmorix: --wall needs --tile: the screen's column and row, such as --tile 0,0";
        QTest::newRow("tile without wall") << QStringList{"--tile", "0,0"}
                                  << "kalmorix: --tile needs --wall";
        QTest::newRow("bezel without wall") << QStringList{"--bezel", "10,10"}
                                  << "kalmorix: --bezel needs --wall";
        // The message works out the last valid tile from the wall: 2x1 gives 2-1 and 1-1, hence
        // "0,0 to 1,0". The 2x2 wall in the next row gives 1,1.
        QTest::newRow("tile out of the grid") << QStringList{"--wall", "2x1", "--tile", "2,0"}
                                  << "kalmorix: invalid value '2,0' for --tile (expected COL,ROW within the wall, 0,0 to 1,0)";
        QTest::newRow("tile row out of the grid") << QStringList{"--frame", "3", "a.png", "--wall", "2x2", "--tile", "0,2"}
                                  << "kalmorix: invalid value '0,2' for --tile (expected COL,ROW within the wall, 0,0 to 1,1)";
        QTest::newRow("tile negative") << QStringList{"--render", "a.mp4", "--wall", "2x1", "--tile=-1,0"}
                                  << "kalmorix: invalid value '-1,0' for --tile (expected COL,ROW within the wall, 0,0 to 1,0)";
        QTest::newRow("tile malformed") << QStringList{"--wall", "2x1", "--tile", "1"}
                                  << "kalmorix: invalid value '1' for --tile (expected COL,ROW within the wall, 0,0 to 1,0)";
        // Cutting 0.5 down to 0 would yield the valid tile 0,0, so this row makes sure that
        // fractions are refused.
        QTest::newRow("tile fraction") << QStringList{"--wall", "2x1", "--tile", "0.5,0"}
                                  << "kalmorix: invalid value '0.5,0' for --tile (expected COL,ROW within the wall, 0,0 to 1,0)";
        QTest::newRow("bezel negative") << QStringList{"--wall", "2x1", "--tile", "0,0", "--bezel=-4,0"}
                                  << "kalmorix: invalid value '-4,0' for --bezel (expected H,V pixels, 0 to 16384 each, such as 40,40)";
        QTest::newRow("bezel malformed") << QStringList{"--wall", "2x1", "--tile", "0,0", "--bezel", "40"}
                                  << "kalmorix: invalid value '40' for --bezel (expected H,V pixels, 0 to 16384 each, such as 40,40)";
        // One above the limit of 16384. Zero, the second number here, is allowed, so the first one
        // alone is at fault.
        QTest::newRow("bezel huge") << QStringList{"--wall", "2x1", "--tile", "0,0", "--bezel", "16385,0"}
                                  << "kalmorix: invalid value '16385,0' for --bezel (expected H,V pixels, 0 to 16384 each, such as 40,40)";
        // There is no --tile here either, but the clash with --join is what gets reported, so that
        // check has to come before the one for a missing tile.
        QTest::newRow("wall with join") << QStringList{"--join", "o.mp4", "a.mp4", "--wall", "2x1"}
                                  << "kalmorix: --wall cannot be used with --join";
        // What was typed is quoted on the one line, control characters escaped.
        QTest::newRow("line break in an option") << QStringList{"--frame\n.5"}
                                                 << "kalmorix: Unknown option 'frame\\n.5'.";
        // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
        // \x1a directly before the 2 would be read as \x1a2. In the message the tab appears as
        // \x09, while the line break in the row above appears as \n.
        QTest::newRow("control characters in a value") << QStringList{"--size", "1\x1a" "2\tx3"}
                                                       << "kalmorix: invalid value '1\\x1a2\\x09x3' for --size (expected WxH, such as 1280x720)";
    }
    void errors()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, line);
        const CommandLine parsed = parse(options);
        QCOMPARE(parsed.action(), CommandLine::Action::Error);
        // Separates a bad command line from help and version, which return 0.
        QCOMPARE(parsed.exitStatus(), 2);
        // Compares the whole message, not a fragment: the complaint, a line break, the hint and a
        // final line break. A second complaint or a raw line break in the quoted input would fail
        // here.
        QCOMPARE(parsed.message(), line + QStringLiteral("\nTry 'kalmorix --help' for more information.\n"));
    }
};

// Runs the tests without creating an application object, so parsing must not rely on one. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_APPLESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
