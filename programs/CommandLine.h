// The program's command line: what the user asked for (play the show, export
// it, or just print help or the version) and the settings that go with it.
// Parsed before the application object exists, so help, version and option
// errors need no display.
#pragma once

#include "export/ExportSettings.h"
#include "programs/ShowStartup.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

class CommandLine
{
public:
    enum class Action { Play, Render, Frame, Join, PrintHelp, PrintVersion, Error };

    // `arguments` starts with the program's name, as argv does.
    static CommandLine parse(const QStringList& arguments);

    // Text for standard output (help, version) or, for Error, the complete
    // message for standard error: one line naming the fault and a usage hint.
    QString message() const { return m_message; }
    // 0 for help and version, 2 for an option error.
    int exitStatus() const { return m_action == Action::Error ? 2 : 0; }

    Action action() const { return m_action; }
    // What playing the show takes (--windowed, --size, --data, --start, --loop,
    // --screen, --audio-device, --wall, --tile, --bezel);
    // the defaults are ShowStartup::Settings'.
    const ShowStartup::Settings& startupSettings() const { return m_startup; }
    // What --render, --frame or --join writes (--size, --data, --fps, --jobs,
    // --from, --to, --no-audio, --wall, --tile, --bezel, the parts); the
    // defaults are ExportSettings'.
    const ExportSettings& exportSettings() const { return m_export; }
    // --data; empty when not given. The same in both settings.
    QString dataDir() const { return m_startup.dataDir; }

    static QString version();
    // The message for a bad option or value: "kalmorix: <line>" and the usage
    // hint; control characters in the line are shown escaped (\n, \x1a).
    static QString usageError(const QString& line);

private:
    // Every option, as the parser takes them (CommandLine.cpp).
    struct Options;

    static CommandLine error(const QString& line);

    // The steps of parse() after help and the version: an option of another
    // action, or FILE.png or PART where it does not belong; then the options
    // most actions share (--size, --data); then the action's own. Each gives
    // the fault's line, or nothing.
    QString misplacedOption(const QCommandLineParser& parser, const Options& options) const;
    QString readShared(const QCommandLineParser& parser, const Options& options);
    // --wall, --tile and --bezel, for playing and both exports.
    QString readWall(const QCommandLineParser& parser, const Options& options);
    QString readPlay(const QCommandLineParser& parser, const Options& options);
    QString readRender(const QCommandLineParser& parser, const Options& options);
    QString readFrame(const QCommandLineParser& parser, const Options& options);
    QString readJoin(const QCommandLineParser& parser, const Options& options);

    Action m_action = Action::Play;
    QString m_message;
    ShowStartup::Settings m_startup;
    ExportSettings m_export;
};
