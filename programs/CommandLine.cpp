/*
 * Turns the program's argument list into one action with its settings, or into a one-line fault
 * with a usage hint. parse() lets QCommandLineParser split the words, answers help and version at
 * once, picks the action, and then runs the checks in a fixed order: misplaced options, shared
 * settings, the wall, and the action's own reader. Each step returns an empty string when all is
 * well, and the first fault ends the chain. The readers fill the startup and export settings as
 * they go, so a failed parse returns a fresh error object and not the half-filled one.
 */
#include "programs/CommandLine.h"

#include "export/media/ExportFormats.h"
#include "show/ShowCues.h"

#include <QCommandLineParser>
#include <QDate>
#include <QTime>
#include <QRegularExpression>

#include <cmath>

namespace {

// Used in front of each fault, in the version line and in place of Qt's placeholder in the help
// text, so these stay the same.
const QString kProgram = QStringLiteral("kalmorix");
// More frames a second than any display shows only makes files larger.
constexpr int kMaxFps = 240;
// More drawing workers than this only cost memory.
constexpr int kMaxJobs = 64;
// The most columns or rows a wall of screens has.
constexpr int kMaxWallSide = 64;
// The most pixels hidden behind the frames between two screens.
constexpr int kMaxBezel = 16384;
// What every option of seconds takes.
const QString kSecondsExpected = QStringLiteral("expected seconds, 0 or more");

// Callers pass the last of an option's names. Where an option has a short and a long name, the
// long one must therefore be listed last.
QString optionName(const QString& name)
{
    return QStringLiteral("--") + name;
}

// Seconds of the show: a finite number, not negative.
bool parseSeconds(const QString& text, double& seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0)
        return false;
    seconds = value;
    return true;
}

// A whole number from 1 to `most`.
bool parseWhole(const QString& text, int most, int& number)
{
    // toInt() fails on fractions such as "25.5" and on numbers too large for an int, so only the
    // range is left to check.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > most)
        return false;
    number = value;
    return true;
}

// WxH with both sides from 1 to 16384 pixels.
bool parseSize(const QString& text, QSize& size)
{
    // At most five digits a side means toInt() below cannot overflow: the largest match is 99999.
    // The pattern still lets through 0 and 16385 to 99999, which the range check refuses. Being
    // static, it is compiled once.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    const int w = match.captured(1).toInt();
    const int h = match.captured(2).toInt();
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    size = QSize(w, h);
    return true;
}

// Two whole numbers, "AxB" or "A,B" as `separator` says, each from `least`
// to `most`.
bool parsePair(const QString& text, QChar separator, int least, int most, int& first, int& second)
{
    // "2x1" gives two parts and "2x1x3" gives three, which is refused here. "2x" also gives two,
    // but its empty second part fails the digits pattern.
    const QStringList parts = text.split(separator);
    if (parts.size() != 2)
        return false;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    int values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (!digits.match(parts[i]).hasMatch())
            return false;
        values[i] = parts[i].toInt();
        if (values[i] < least || values[i] > most)
            return false;
    }
    // Written only after both numbers have passed, so a bad second number does not leave the first
    // one changed.
    first = values[0];
    second = values[1];
    return true;
}

// --sync's EPOCH: Unix seconds (a finite number, fractional allowed) or an
// ISO 8601 UTC time such as 2027-01-04T18:00:00Z (fractions of a second
// allowed).
bool parseEpoch(const QString& text, double& epoch)
{
    // Signs and forms such as "5." and ".5" pass, but exponents, "inf" and "nan" do not. Anything
    // else falls through to the UTC form.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    if (number.match(text).hasMatch()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // A very long run of digits matches the pattern and can still be too large for a double.
        if (!ok || !std::isfinite(value))
            return false;
        epoch = value;
        return true;
    }
    // The final Z is required, so a local time or another offset is refused. The second group
    // keeps its dot, which lets it be read as a number by itself.
    static const QRegularExpression utc(
        QStringLiteral("^([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2})(\\.[0-9]{1,9})?Z$"));
    const QRegularExpressionMatch match = utc.match(text);
    if (!match.hasMatch())
        return false;
    const QString stamp = match.captured(1);
    // The pattern checks only the shape. QDate refuses a month 13 or a 30 February, and QTime an
    // hour 24 or a second 60. Characters 0 to 9 are the date, 10 is the T, and the time starts at
    // 11.
    const QDate date = QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(stamp.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return false;
    // Days and seconds from 1970-01-01 00:00 UTC, no time zone involved.
    epoch = double(date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400.0
        + double(time.msecsSinceStartOfDay()) / 1000.0;
    // ".5" reads as 0.5 and is added as it is: 1970-01-02T00:00:01.5Z gives 86400 + 1 + 0.5 =
    // 86401.5.
    if (match.hasCaptured(2))
        epoch += match.captured(2).toDouble();
    return true;
}

// "WxH", as --size takes it.
QString sizeText(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

QString CommandLine::version()
{
    // KALMORIX_VERSION has to be a string literal, since QStringLiteral builds the string at
    // compile time.
    return QStringLiteral(KALMORIX_VERSION);
}

// Builds the whole text of a rejection, two lines that each end in a line break. The fuzzer checks
// this exact form, so a change of wording here has to be made there too.
QString CommandLine::usageError(const QString& line)
{
    // The fault quotes what was typed, which may hold a line break or other
    // control characters: shown escaped, so the fault stays on one line.
    QString shown;
    shown.reserve(line.size());
    for (const QChar c : line) {
        // The line break is tested first because it is a control character itself and would
        // otherwise come out as \x0a. Other control characters take two hex digits, so a tab shows
        // as \x09 and a carriage return as \x0d.
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return kProgram + QStringLiteral(": ") + shown + QStringLiteral("\nTry '") + kProgram
        + QStringLiteral(" --help' for more information.\n");
}

CommandLine CommandLine::error(const QString& line)
{
    // Starts from a new object, so no setting read before the fault reaches the caller.
    CommandLine result;
    result.m_action = Action::Error;
    result.m_message = usageError(line);
    return result;
}

// Every option the program takes, as QCommandLineParser sees them; one set a
// parse.
struct CommandLine::Options
{
    // The short name comes first and the long one last, the order optionName()'s callers count on.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Print the program's version and exit.")};
    // The size in the help text is taken from a default-constructed Settings, so it follows the
    // default when that changes. The options below do the same with ExportSettings and the limits
    // above.
    QCommandLineOption windowed{
        QStringLiteral("windowed"),
        QStringLiteral("Start in a window (%1 unless --size says otherwise) instead of full screen.")
            .arg(sizeText(ShowStartup::Settings().windowSize))};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("The window's size, or the exported picture's size (default %1).")
                                .arg(sizeText(ExportSettings().size)),
                            QStringLiteral("WxH")};
    QCommandLineOption data{QStringLiteral("data"),
                            QStringLiteral("Folder with the show's images and music (default: ./data if it exists, "
                                           "else the installed data)."),
                            QStringLiteral("DIR")};
    QCommandLineOption start{QStringLiteral("start"),
                             QStringLiteral("Begin at this point of the show, music included."),
                             QStringLiteral("SECONDS")};
    // With no value name given, the parser treats this as a plain switch and does not take the
    // next word as its value.
    QCommandLineOption loop{QStringLiteral("loop"), QStringLiteral("Play the show over and over: when the music ends, "
                                                                   "start again from the beginning.")};
    QCommandLineOption sync{QStringLiteral("sync"),
                            QStringLiteral("Play in step with the system clock: the show's time 0 is EPOCH, in Unix "
                                           "seconds or a UTC time such as 2027-01-04T18:00:00Z; with --loop the "
                                           "show runs round the clock (--loop --sync 0 on every machine)."),
                            QStringLiteral("EPOCH")};
    QCommandLineOption screen{QStringLiteral("screen"),
                              QStringLiteral("Show it on this screen: its name as the display server gives it (as "
                                             "xrandr --listmonitors shows it), or its number from 0 (default: the "
                                             "primary screen)."),
                              QStringLiteral("NAME")};
    QCommandLineOption audioDevice{QStringLiteral("audio-device"),
                                   QStringLiteral("Play the sound on this output: a PulseAudio sink's name (as "
                                                  "pactl list short sinks shows it) or, without a sound server, "
                                                  "one of SDL's output devices (default: the default output)."),
                                   QStringLiteral("NAME")};
    // The list of formats comes from exportFormatLines(), so the help names what that function
    // returns without a second list to keep up.
    QCommandLineOption render{QStringLiteral("render"),
                              QStringLiteral("Write the show to a video file and exit; needs no display and no "
                                             "sound device. The extension chooses the format: ")
                                  + exportFormatLines().join(QStringLiteral("; ")) + QLatin1Char('.'),
                              QStringLiteral("FILE")};
    QCommandLineOption frame{QStringLiteral("frame"),
                             QStringLiteral("Write the picture at this time (0 to the end of the show) to FILE.png and "
                                            "exit; needs no display."),
                             QStringLiteral("SECONDS")};
    QCommandLineOption fps{QStringLiteral("fps"),
                           QStringLiteral("Frames per second of --render, 1 to %1 (default %2).")
                               .arg(kMaxFps)
                               .arg(ExportSettings().fps),
                           QStringLiteral("N")};
    QCommandLineOption jobs{QStringLiteral("jobs"),
                            QStringLiteral("Draw the frames of --render in N processes side by side, 1 to %1 "
                                           "(default: one a core, up to 16 and as many as half the free memory "
                                           "holds; 1 draws them one after another). The video is the same "
                                           "whatever N is.")
                                .arg(kMaxJobs),
                            QStringLiteral("N")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("Where --render begins (default %1).").arg(ExportSettings().from),
                            QStringLiteral("SECONDS")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("Where --render ends (default: the end of the show, the music and its "
                                         "%1 s tail); a time past the end ends there.")
                              .arg(ShowCues::kAfterMusic),
                          QStringLiteral("SECONDS")};
    QCommandLineOption join{QStringLiteral("join"),
                            QStringLiteral("Join parts that --render wrote of adjacent spans into FILE without "
                                           "encoding the picture again; the sound is made once, from the music, for "
                                           "the whole span."),
                            QStringLiteral("FILE")};
    QCommandLineOption noAudio{QStringLiteral("no-audio"),
                               QStringLiteral("Write the picture alone, with no sound stream (--render, --join).")};
    QCommandLineOption wall{QStringLiteral("wall"),
                            QStringLiteral("Make the picture for a wall of COLS x ROWS screens, 1 to %1 each, and "
                                           "show one of them (--tile): the window, or --size for --frame and "
                                           "--render, is one screen.")
                                .arg(kMaxWallSide),
                            QStringLiteral("COLSxROWS")};
    QCommandLineOption tile{QStringLiteral("tile"),
                            QStringLiteral("The screen of the --wall this one is: its column and row from 0, "
                                           "0,0 at the top left."),
                            QStringLiteral("COL,ROW")};
    QCommandLineOption bezel{QStringLiteral("bezel"),
                             QStringLiteral("The pixels hidden behind the frames between two screens of the --wall, "
                                            "across and down, in pixels of one screen (default 0,0): the picture "
                                            "leaves them out, so lines run straight across the frames."),
                             QStringLiteral("H,V")};

    // The parser with these options, the positional FILE.png and PART, and
    // Qt's own options let through.
    void prepare(QCommandLineParser* parser) const
    {
        // Qt's own options are single-dash words (-platform wayland); taking every
        // single-dash word as a long option lets them through to the application.
        parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser->setApplicationDescription(
            QStringLiteral(
                "KALMORIX: a self-running audio-visual show. It plays its music full screen and ends by itself\n"
                "%1 s after the music. Keys: Escape quits, Alt+Return toggles full screen,\n"
                "Space pauses and resumes, Left and Right move 5 seconds back and forward.")
                .arg(ShowCues::kAfterMusic));
        // An option missing from this list would be unknown to the parser even though it is a
        // member here, and using it would be a parse error.
        parser->addOptions({help, version, windowed, size, data, start, loop, sync, screen, audioDevice, render, frame, fps,
                            jobs, from, to, join, noAudio, wall, tile, bezel});
        // These two entries only shape the help text. The parser does not check how many
        // positional arguments are given; misplacedOption() does that for each action.
        parser->addPositionalArgument(QStringLiteral("FILE.png"), QStringLiteral("The picture --frame writes."),
                                      QStringLiteral("[FILE.png]"));
        parser->addPositionalArgument(QStringLiteral("PART"),
                                      QStringLiteral("The videos --join joins, in any order (such as part-*.mp4)."),
                                      QStringLiteral("[PART...]"));
        // Qt's application options, taken here so that they do not count as
        // unknown; the application object reads them from argv itself.
        for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                                 "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session",
                                 "geometry"}) {
            // The value name makes the parser take the following word with the option. Without it,
            // "wayland" in "-platform wayland" would count as a positional argument and be refused
            // as unexpected.
            QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
            parser->addOption(qtOption);
        }
        // Qt's -sync (X11's synchronous mode) gives way to --sync EPOCH.
        for (const char* name : {"reverse", "nograb", "dograb", "widgetcount"}) {
            // These are switches, so they have no value name and leave the next word alone.
            QCommandLineOption qtOption(QString::fromLatin1(name));
            qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
            parser->addOption(qtOption);
        }
    }
};

namespace {

// "invalid value 'x' for --option (what was expected)".
QString badValue(const QCommandLineParser& parser, const QCommandLineOption& option, const QString& expected)
{
    // All three texts go into one arg() call, which replaces them in a single pass. With chained
    // calls, a typed value holding "%2" would have been filled in by the next one.
    return QStringLiteral("invalid value '%1' for %2 (%3)")
        .arg(parser.value(option), optionName(option.names().constLast()), expected);
}

} // namespace

// The order matters: the action must be known before misplacedOption() can judge the options, and
// that check must pass before the readers use the positional arguments. A returned Error always
// comes from error().
CommandLine CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    const Options options;
    options.prepare(&parser);
    // parse() only reports a failure, where process() would print and exit by itself. It runs
    // before the help test, so an unknown option is an error even next to --help.
    if (!parser.parse(arguments))
        return error(parser.errorText());

    CommandLine result;
    // Help is tested before version and before any check of the other options, so "--help
    // --version" prints the help, and so does --help beside options that conflict.
    if (parser.isSet(options.help)) {
        result.m_action = Action::PrintHelp;
        // Without an application object Qt has no program name to show and writes this placeholder
        // in the usage line.
        result.m_message = parser.helpText().replace(QStringLiteral("<executable_name>"), kProgram);
        return result;
    }
    if (parser.isSet(options.version)) {
        result.m_action = Action::PrintVersion;
        result.m_message = kProgram + QLatin1Char(' ') + CommandLine::version() + QLatin1Char('\n');
        return result;
    }
    QStringList exports;
    // The names are collected in this fixed order, not as typed: "--join a --frame 3" is reported
    // as "--frame and --join cannot be used together".
    for (const QCommandLineOption* option : {&options.render, &options.frame, &options.join}) {
        if (parser.isSet(*option))
            exports << optionName(option->names().constLast());
    }
    if (exports.size() > 1)
        return error(QStringLiteral("%1 and %2 cannot be used together").arg(exports[0], exports[1]));
    // With none of the three set, m_action keeps the value it was constructed with.
    if (parser.isSet(options.render))
        result.m_action = Action::Render;
    else if (parser.isSet(options.frame))
        result.m_action = Action::Frame;
    else if (parser.isSet(options.join))
        result.m_action = Action::Join;

    QString fault = result.misplacedOption(parser, options);
    // Each step runs only if the ones before it found nothing, so one fault is reported even if
    // the command line holds several.
    if (fault.isEmpty())
        fault = result.readShared(parser, options);
    if (fault.isEmpty())
        fault = result.readWall(parser, options);
    if (fault.isEmpty()) {
        switch (result.m_action) {
        case Action::Play:
            fault = result.readPlay(parser, options);
            break;
        case Action::Render:
            fault = result.readRender(parser, options);
            break;
        case Action::Join:
            fault = result.readJoin(parser, options);
            break;
        // Help, version and errors have returned by now, so Frame is what is left for this branch.
        default:
            fault = result.readFrame(parser, options);
            break;
        }
    }
    return fault.isEmpty() ? result : error(fault);
}

// Returns the first option that does not fit the action, or a fault in the positional arguments,
// or an empty string. Besides wording the fault, it sets up what readFrame() and readJoin() rely
// on.
QString CommandLine::misplacedOption(const QCommandLineParser& parser, const Options& options) const
{
    // Options that belong to other actions are mistakes worth naming.
    const auto bit = [](Action action) { return 1u << unsigned(action); };
    // Each action gets a bit of its own, so the set of actions an option belongs to fits in one
    // number and is tested with a single "and".
    const unsigned play = bit(Action::Play);
    const unsigned render = bit(Action::Render);
    const unsigned frame = bit(Action::Frame);
    const unsigned join = bit(Action::Join);
    // The entries refer to the options without copying them, which holds because the table does
    // not outlive this call. A new option that belongs to certain actions needs a row here, or it
    // is accepted and ignored elsewhere.
    const struct
    {
        const QCommandLineOption& option;
        unsigned actions;
    } owners[] = {{options.windowed, play},
                  {options.start, play},
                  {options.loop, play},
                  {options.sync, play},
                  {options.screen, play},
                  {options.audioDevice, play},
                  {options.fps, render},
                  {options.jobs, render},
                  {options.from, render},
                  {options.to, render},
                  // A join's picture keeps the parts' size.
                  {options.size, play | render | frame},
                  {options.wall, play | render | frame},
                  {options.tile, play | render | frame},
                  {options.bezel, play | render | frame},
                  {options.noAudio, render | join}};
    // The two arrays run in parallel: entry i of one names the action whose bit is entry i of the
    // other, and the loop below counts on three of each.
    const QString actionNames[] = {QStringLiteral("--render"), QStringLiteral("--frame"), QStringLiteral("--join")};
    const unsigned actionBits[] = {render, frame, join};
    for (const auto& owner : owners) {
        // Skips options that were not given and those the current action allows. The table's order
        // decides which of several misplaced options is named.
        if (!parser.isSet(owner.option) || (owner.actions & bit(m_action)))
            continue;
        const QString name = optionName(owner.option.names().constLast());
        QStringList needed;
        QString current;
        for (int i = 0; i < 3; ++i) {
            if (owner.actions & actionBits[i])
                needed << actionNames[i];
            if (bit(m_action) == actionBits[i])
                current = actionNames[i];
        }
        // When playing, the cure is to add an action: "--no-audio" alone gives "--no-audio needs
        // --render or --join". The list cannot be empty, as each row without the play bit has
        // another. With an export chosen, the clash is named instead, as in "--fps cannot be used
        // with --frame".
        if (m_action == Action::Play)
            return name + QStringLiteral(" needs ") + needed.join(QStringLiteral(" or "));
        return name + QStringLiteral(" cannot be used with ") + current;
    }
    // FILE.png goes with --frame only, the parts with --join only.
    const QStringList positional = parser.positionalArguments();
    // Exactly one name that is not empty: readFrame() takes the first positional argument without
    // looking whether there is one.
    if (m_action == Action::Frame && (positional.size() != 1 || positional.constFirst().isEmpty()))
        return QStringLiteral("--frame needs the file to write: kalmorix --frame SECONDS FILE.png");
    // A null QString compares equal to an empty one, so a single empty PART among good ones is
    // enough to refuse the join.
    if (m_action == Action::Join && (positional.isEmpty() || positional.contains(QString())))
        return QStringLiteral("--join needs the parts to join: kalmorix --join FILE PART...");
    if (m_action != Action::Frame && m_action != Action::Join && !positional.isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(positional.constFirst());
    return QString();
}

// Reads the settings that both playing and exporting use and stores them on both sides, so neither
// needs to know which action was chosen.
QString CommandLine::readShared(const QCommandLineParser& parser, const Options& options)
{
    if (parser.isSet(options.size)) {
        QSize value;
        if (!parseSize(parser.value(options.size), value))
            return badValue(parser, options.size, QStringLiteral("expected WxH, such as 1280x720"));
        m_startup.windowSize = value;
        m_export.size = value;
    }
    if (parser.isSet(options.data)) {
        m_startup.dataDir = parser.value(options.data);
        m_export.dataDir = m_startup.dataDir;
        if (m_startup.dataDir.isEmpty())
            return badValue(parser, options.data, QStringLiteral("expected a folder"));
    }
    return QString();
}

// Fills a local WallTile and copies it into both settings only once every part has passed. Without
// --wall the settings keep their default wall.
QString CommandLine::readWall(const QCommandLineParser& parser, const Options& options)
{
    if (!parser.isSet(options.wall)) {
        // Either option would have no effect without a wall, so giving one alone is a fault.
        for (const QCommandLineOption* option : {&options.tile, &options.bezel}) {
            if (parser.isSet(*option))
                return optionName(option->names().constLast()) + QStringLiteral(" needs --wall");
        }
        return QString();
    }
    WallTile wall;
    if (!parsePair(parser.value(options.wall), QLatin1Char('x'), 1, kMaxWallSide, wall.columns, wall.rows))
        return badValue(parser, options.wall,
                        QStringLiteral("expected COLSxROWS, 1 to %1 each, such as 2x1").arg(kMaxWallSide));
    if (!parser.isSet(options.tile))
        return QStringLiteral("--wall needs --tile: the screen's column and row, such as --tile 0,0");
    // The first test bounds the numbers at 63, the second at the wall itself. For --wall 2x1,
    // "1,0" passes and "2,0" is refused with "0,0 to 1,0". The wall must have been read first,
    // because the range depends on it.
    if (!parsePair(parser.value(options.tile), QLatin1Char(','), 0, kMaxWallSide - 1, wall.column, wall.row)
        || wall.column >= wall.columns || wall.row >= wall.rows)
        return badValue(parser, options.tile,
                        QStringLiteral("expected COL,ROW within the wall, 0,0 to %1,%2")
                            .arg(wall.columns - 1)
                            .arg(wall.rows - 1));
    // Optional, unlike --tile: when it is left out, the gaps keep WallTile's own defaults.
    if (parser.isSet(options.bezel)
        && !parsePair(parser.value(options.bezel), QLatin1Char(','), 0, kMaxBezel, wall.bezelX, wall.bezelY))
        return badValue(parser, options.bezel,
                        QStringLiteral("expected H,V pixels, 0 to %1 each, such as 40,40").arg(kMaxBezel));
    m_startup.wall = wall;
    m_export.wall = wall;
    return QString();
}

QString CommandLine::readPlay(const QCommandLineParser& parser, const Options& options)
{
    m_startup.windowed = parser.isSet(options.windowed);
    m_startup.loop = parser.isSet(options.loop);
    // The text is parsed only if the option was given, so the default start stays otherwise.
    if (parser.isSet(options.start) && !parseSeconds(parser.value(options.start), m_startup.start))
        return badValue(parser, options.start, kSecondsExpected);
    if (parser.isSet(options.sync)) {
        // The epoch is read before the clash with --start is tested, so a malformed time is the
        // fault reported when both apply.
        if (!parseEpoch(parser.value(options.sync), m_startup.syncEpoch))
            return badValue(parser, options.sync,
                            QStringLiteral("expected Unix seconds or a UTC time such as 2027-01-04T18:00:00Z"));
        if (parser.isSet(options.start))
            return QStringLiteral("--sync cannot be used with --start: the clock says where the show is");
        // A flag of its own is needed because every number is a possible epoch: "--sync 0" is
        // valid and could not be told from an unset 0.
        m_startup.sync = true;
    }
    if (parser.isSet(options.screen)) {
        m_startup.screen = parser.value(options.screen);
        // An empty value, as from --screen "", is refused here, so an empty name in the settings
        // is never something the user asked for.
        if (m_startup.screen.isEmpty())
            return badValue(parser, options.screen, QStringLiteral("expected a screen's name or number"));
    }
    if (parser.isSet(options.audioDevice)) {
        m_startup.audioDevice = parser.value(options.audioDevice);
        if (m_startup.audioDevice.isEmpty())
            return badValue(parser, options.audioDevice, QStringLiteral("expected an output's name"));
    }
    return QString();
}

// Leaves m_export.kind alone, where readFrame() and readJoin() set it. Options that were not given
// keep the defaults of ExportSettings, and those are what the help text prints for --fps and
// --from.
QString CommandLine::readRender(const QCommandLineParser& parser, const Options& options)
{
    m_export.file = parser.value(options.render);
    if (m_export.file.isEmpty())
        return badValue(parser, options.render, QStringLiteral("expected a file name"));
    m_export.audio = !parser.isSet(options.noAudio);
    if (parser.isSet(options.fps) && !parseWhole(parser.value(options.fps), kMaxFps, m_export.fps))
        return badValue(parser, options.fps,
                        QStringLiteral("expected a whole number of frames per second, 1 to %1").arg(kMaxFps));
    if (parser.isSet(options.jobs) && !parseWhole(parser.value(options.jobs), kMaxJobs, m_export.jobs))
        return badValue(parser, options.jobs,
                        QStringLiteral("expected a whole number of processes, 1 to %1").arg(kMaxJobs));
    if (parser.isSet(options.from) && !parseSeconds(parser.value(options.from), m_export.from))
        return badValue(parser, options.from, kSecondsExpected);
    // Comes after --from, since the end is compared with the beginning just read, or with its
    // default.
    if (parser.isSet(options.to)) {
        if (!parseSeconds(parser.value(options.to), m_export.to))
            return badValue(parser, options.to, kSecondsExpected);
        // Equal times are refused too: "--from 10 --to 10" would be a span with nothing in it.
        if (m_export.to <= m_export.from)
            return ExportSettings::backwardsSpan(parser.value(options.to), m_export.from);
    }
    return QString();
}

QString CommandLine::readFrame(const QCommandLineParser& parser, const Options& options)
{
    m_export.kind = ExportSettings::Kind::Frame;
    // constFirst() needs a list that is not empty; misplacedOption() has already made sure there
    // is exactly one name.
    m_export.file = parser.positionalArguments().constFirst();
    if (!parseSeconds(parser.value(options.frame), m_export.frameTime))
        return badValue(parser, options.frame, kSecondsExpected);
    return QString();
}

QString CommandLine::readJoin(const QCommandLineParser& parser, const Options& options)
{
    m_export.kind = ExportSettings::Kind::Join;
    m_export.file = parser.value(options.join);
    if (m_export.file.isEmpty())
        return badValue(parser, options.join, QStringLiteral("expected a file name"));
    // The parts are kept in the order typed, and misplacedOption() has ensured at least one, none
    // of them empty.
    m_export.parts = parser.positionalArguments();
    m_export.audio = !parser.isSet(options.noAudio);
    return QString();
}
