/*
 * Turns the argument list into one CommandLine: an action, a message and the settings that go with
 * them. parse() declares the options, lets help and version answer first, picks the action from
 * --render and --frame, refuses options that belong to another action, and then checks and stores
 * the values. The first fault ends the parse through error(), so a caller gets either a complete
 * result or one finished message. --size and --data go into both the playback and the export
 * settings, whichever action was chosen.
 */
#include "app/CommandLine.h"

#include "export/ExportFormats.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

namespace {

// Starts the error and version messages and replaces the placeholder in Qt's help text.
const QString kProgram = QStringLiteral("kalmorix");
// More frames a second than any display shows only makes files larger.
constexpr int kMaxFps = 240;

// Takes the name without dashes, which is how QCommandLineOption::names() returns it.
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
    // Written only on success, so a refused text leaves the caller's default in place.
    seconds = value;
    return true;
}

// WxH with both sides from 1 to 16384 pixels.
bool parseSize(const QString& text, QSize& size)
{
    // Five digits at most keep toInt() from overflowing: 99999 still fits an int, so the range
    // check below sees the real number. "0x600" matches the pattern and is refused there because
    // its width is 0.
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

// "WxH", as --size takes it.
QString sizeText(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

QString CommandLine::version()
{
    // KALMORIX_VERSION must expand to a string literal, since QStringLiteral builds the text at
    // compile time.
    return QStringLiteral(KALMORIX_VERSION);
}

QString CommandLine::usageError(const QString& line)
{
    // The fault quotes what was typed, which may hold a line break or other
    // control characters: shown escaped, so the fault stays on one line.
    QString shown;
    // Only a starting size: each escaped character takes two or four places, and the string grows
    // as needed.
    shown.reserve(line.size());
    for (const QChar c : line) {
        // A line break is a control character too, so it has to be tested first to appear as \n
        // and not as \x0a. The branch below pads to two hexadecimal digits: a tab, code 9, becomes
        // \x09.
        if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    // Joined with + and not with arg(), so a %1 in the typed text stays as it was typed.
    return kProgram + QStringLiteral(": ") + shown + QStringLiteral("\nTry '") + kProgram
        + QStringLiteral(" --help' for more information.\n");
}

// Builds a fresh result, so values stored before the fault was found do not reach the caller. The
// Error action makes exitStatus() return 2.
CommandLine CommandLine::error(const QString& line)
{
    CommandLine result;
    result.m_action = Action::Error;
    result.m_message = usageError(line);
    return result;
}

CommandLine CommandLine::parse(const QStringList& arguments)
{
    // Used through parse() and not process(), which would print messages and exit by itself; here
    // each outcome goes back to the caller as a result.
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform wayland); taking every
    // single-dash word as a long option lets them through to the application.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "KALMORIX: a self-running audio-visual show. It plays its music full screen and ends by itself\n"
        "two seconds after the music. Keys: Escape quits, Alt+Return toggles full screen,\n"
        "Space pauses and resumes, Left and Right move 5 seconds back and forward."));

    // Ordinary options, so the parser only records them and the checks after parsing decide what
    // is printed.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    // This local hides the static version() inside parse(), so the function has to be called with
    // its class name further down.
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the program's version and exit."));
    // The default size in the help comes from a default-constructed settings object, so the text
    // follows when that default changes. The texts for --size, --fps and --from work the same way.
    const QCommandLineOption windowed(QStringLiteral("windowed"),
                                      QStringLiteral("Start in a window (%1 unless --size says otherwise) instead of full screen.")
                                          .arg(sizeText(ShowStartup::Settings().windowSize)));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("The window's size, or the exported picture's size (default %1).")
                                      .arg(sizeText(ExportSettings().size)),
                                  QStringLiteral("WxH"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Folder with the show's images and music (default: ./data if it exists, "
                                                 "else the installed data)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption start(QStringLiteral("start"), QStringLiteral("Begin at this point of the show, music included."),
                                   QStringLiteral("SECONDS"));
    const QCommandLineOption loop(QStringLiteral("loop"),
                                  QStringLiteral("Play the show over and over: when the music ends, start again "
                                                 "from the beginning."));
    const QCommandLineOption screen(QStringLiteral("screen"),
                                    QStringLiteral("Show it on this screen: its name as the display server gives it (as "
                                                   "xrandr --listmonitors shows it), or its number from 0 (default: the "
                                                   "primary screen)."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption audioDevice(QStringLiteral("audio-device"),
                                         QStringLiteral("Play the sound on this output: a PulseAudio sink's name (as "
                                                        "pactl list short sinks shows it) or, without a sound server, "
                                                        "one of SDL's output devices (default: the default output)."),
                                         QStringLiteral("NAME"));
    const QCommandLineOption render(QStringLiteral("render"),
                                    QStringLiteral("Write the show to a video file and exit; needs no display and no "
                                                   "sound device. The extension chooses the format: ")
                                        + exportFormatLines().join(QStringLiteral("; ")) + QLatin1Char('.'),
                                    QStringLiteral("FILE"));
    const QCommandLineOption frame(QStringLiteral("frame"),
                                   QStringLiteral("Write the picture at this time (0 to the end of the show) to FILE.png and "
                                                  "exit; needs no display."),
                                   QStringLiteral("SECONDS"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Frames per second of --render, 1 to %1 (default %2).")
                                     .arg(kMaxFps)
                                     .arg(ExportSettings().fps),
                                 QStringLiteral("N"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("Where --render begins (default %1).").arg(ExportSettings().from),
                                  QStringLiteral("SECONDS"));
    const QCommandLineOption to(QStringLiteral("to"),
                                QStringLiteral("Where --render ends (default: the end of the show, the music and its "
                                               "2 s tail); a time past the end ends there."),
                                QStringLiteral("SECONDS"));
    parser.addOptions({help, version, windowed, size, data, start, loop, screen, audioDevice, render, frame, fps, from,
                       to});
    // This only adds to the help text. The parser does not enforce positional arguments, so their
    // number is checked by hand below.
    parser.addPositionalArgument(QStringLiteral("FILE.png"), QStringLiteral("The picture --frame writes."),
                                 QStringLiteral("[FILE.png]"));

    // Qt's application options, taken here so that they do not count as
    // unknown; the application object reads them from argv itself.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                             "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session", "geometry"}) {
        // The value name makes the parser consume the next word. Without it, "wayland" in
        // "-platform wayland" would count as a positional argument and be refused as unexpected.
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "sync", "nograb", "dograb", "widgetcount"}) {
        // Declared without a value name, so the word after one of these flags is not swallowed.
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }

    // Fails on an unknown option or a missing value. It runs before the help check, so an unknown
    // option is reported even when --help is also given.
    if (!parser.parse(arguments))
        return error(parser.errorText());

    CommandLine result;
    // Tested before the combination and value checks, so --help still prints the help when the
    // other options contradict each other. It also wins over --version.
    if (parser.isSet(help)) {
        result.m_action = Action::PrintHelp;
        // Qt puts this placeholder in the usage line while no application object exists to supply
        // the program's name.
        result.m_message = parser.helpText().replace(QStringLiteral("<executable_name>"), kProgram);
        return result;
    }
    if (parser.isSet(version)) {
        result.m_action = Action::PrintVersion;
        result.m_message = kProgram + QLatin1Char(' ') + CommandLine::version() + QLatin1Char('\n');
        return result;
    }

    // Has to come before the action is chosen, where --render would silently win over --frame.
    if (parser.isSet(render) && parser.isSet(frame))
        return error(QStringLiteral("--render and --frame cannot be used together"));
    // With neither option the action keeps its initial value, Play.
    if (parser.isSet(render))
        result.m_action = Action::Render;
    else if (parser.isSet(frame))
        result.m_action = Action::Frame;

    // Options that belong to another action are mistakes worth naming.
    const struct
    {
        // The table refers to the option objects above and does not copy them. --size and --data
        // are missing from it because playing and exporting both use them.
        const QCommandLineOption& option;
        Action action;
    } owners[] = {{windowed, Action::Play},   {start, Action::Play},       {loop, Action::Play},
                  {screen, Action::Play},     {audioDevice, Action::Play}, {fps, Action::Render},
                  {from, Action::Render},     {to, Action::Render}};
    // With "--fps 30" alone the action is Play but the owner is Render, giving "--fps needs
    // --render". With "--loop" beside --frame the answer is "--loop cannot be used with --frame".
    for (const auto& owner : owners) {
        if (!parser.isSet(owner.option) || owner.action == result.m_action)
            continue;
        const QString name = optionName(owner.option.names().constLast());
        // While the action is Play, the options that get this far are those owned by Render, so
        // the message can name --render outright.
        if (result.m_action == Action::Play)
            return error(name + QStringLiteral(" needs --render"));
        return error(name + QStringLiteral(" cannot be used with ")
                     + (result.m_action == Action::Render ? QStringLiteral("--render") : QStringLiteral("--frame")));
    }

    const QStringList positional = parser.positionalArguments();
    ExportSettings& output = result.m_export;
    ShowStartup::Settings& startup = result.m_startup;
    if (result.m_action == Action::Frame) {
        // Exactly one file is required, and an empty word does not count as one.
        if (positional.size() != 1 || positional.constFirst().isEmpty())
            return error(QStringLiteral("--frame needs the file to write: kalmorix --frame SECONDS FILE.png"));
        // Set for --frame alone; the other actions keep the kind that ExportSettings starts with.
        output.kind = ExportSettings::Kind::Frame;
        output.file = positional.constFirst();
    } else if (!positional.isEmpty()) {
        // Applies to playing and to --render, whose file is the option's own value. Just the first
        // surplus word is quoted.
        return error(QStringLiteral("unexpected argument '%1'").arg(positional.constFirst()));
    }

    const auto badValue = [&](const QCommandLineOption& option, const QString& expected) {
        // One arg() call with three texts replaces them in a single pass, so a %2 inside the typed
        // value is not taken for a placeholder.
        return error(QStringLiteral("invalid value '%1' for %2 (%3)")
                         .arg(parser.value(option), optionName(option.names().constLast()), expected));
    };

    startup.windowed = parser.isSet(windowed);
    startup.loop = parser.isSet(loop);
    if (parser.isSet(screen)) {
        // Kept as typed: whether it is a name or a number is not decided here, and only an empty
        // value is refused.
        startup.screen = parser.value(screen);
        if (startup.screen.isEmpty())
            return badValue(screen, QStringLiteral("expected a screen's name or number"));
    }
    if (parser.isSet(audioDevice)) {
        startup.audioDevice = parser.value(audioDevice);
        if (startup.audioDevice.isEmpty())
            return badValue(audioDevice, QStringLiteral("expected an output's name"));
    }
    if (parser.isSet(size)) {
        QSize value;
        if (!parseSize(parser.value(size), value))
            return badValue(size, QStringLiteral("expected WxH, such as 1280x720"));
        // Stored twice because the same option means the window's size when playing and the
        // picture's size when exporting.
        startup.windowSize = value;
        output.size = value;
    }
    if (parser.isSet(data)) {
        startup.dataDir = parser.value(data);
        output.dataDir = startup.dataDir;
        if (startup.dataDir.isEmpty())
            return badValue(data, QStringLiteral("expected a folder"));
    }
    // The value goes straight into the settings. When the option is absent, parseSeconds() is not
    // called and the default stays.
    if (parser.isSet(start) && !parseSeconds(parser.value(start), startup.start))
        return badValue(start, QStringLiteral("expected seconds, 0 or more"));
    if (parser.isSet(render)) {
        output.file = parser.value(render);
        if (output.file.isEmpty())
            return badValue(render, QStringLiteral("expected a file name"));
    }
    // Only the lower bound is checked here; nothing at this point compares the time with the
    // show's length.
    if (parser.isSet(frame) && !parseSeconds(parser.value(frame), output.frameTime))
        return badValue(frame, QStringLiteral("expected seconds, 0 or more"));
    if (parser.isSet(fps)) {
        bool ok = false;
        // toInt() takes whole numbers only, so "29.97" is refused. On failure it stores 0, which
        // is dropped together with the unfinished result.
        output.fps = parser.value(fps).toInt(&ok);
        if (!ok || output.fps < 1 || output.fps > kMaxFps)
            return badValue(fps, QStringLiteral("expected a whole number of frames per second, 1 to %1").arg(kMaxFps));
    }
    // Must be read before --to, which is compared with it.
    if (parser.isSet(from) && !parseSeconds(parser.value(from), output.from))
        return badValue(from, QStringLiteral("expected seconds, 0 or more"));
    if (parser.isSet(to)) {
        if (!parseSeconds(parser.value(to), output.to))
            return badValue(to, QStringLiteral("expected seconds, 0 or more"));
        // Equal times are refused too, as "--from 10 --to 10" would leave nothing to write. The
        // typed text has already parsed as a number, so it holds no % for the second arg() to
        // replace.
        if (output.to <= output.from)
            return error(QStringLiteral("--to (%1) must come after --from (%2)").arg(parser.value(to)).arg(output.from));
    }
    return result;
}
