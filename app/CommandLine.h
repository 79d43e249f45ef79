// The program's command line: what the user asked for (play the show, export
// it, or just print help or the version) and the settings that go with it.
// Parsed before the application object exists, so help, version and option
// errors need no display.
#pragma once

#include "export/ExportSettings.h"

#include <QSize>
#include <QString>
#include <QStringList>

class CommandLine
{
public:
    enum class Action { Play, Render, Frame, PrintHelp, PrintVersion, Error };

    // `arguments` starts with the program's name, as argv does.
    static CommandLine parse(const QStringList& arguments);

    // Text for standard output (help, version) or, for Error, the complete
    // message for standard error: one line naming the fault and a usage hint.
    QString message() const { return m_message; }
    // 0 for help and version, 2 for an option error.
    int exitStatus() const { return m_action == Action::Error ? 2 : 0; }

    Action action() const { return m_action; }
    bool windowed() const { return m_windowed; }
    // --loop: start the show over when the music ends.
    bool loop() const { return m_loop; }
    // The window's size; 800 x 600 unless --size was given.
    QSize windowSize() const { return m_windowSize; }
    // --data; empty when not given.
    QString dataDir() const { return m_dataDir; }
    // --start, in seconds of the show.
    double start() const { return m_start; }

    // The video file of --render, or the PNG file of --frame.
    QString outputFile() const { return m_outputFile; }
    // The time of --frame.
    double frameTime() const { return m_frameTime; }
    // The exported picture's size; 1920 x 1080 unless --size was given.
    QSize outputSize() const { return m_outputSize; }
    int fps() const { return m_fps; }
    double from() const { return m_from; }
    // Negative: the end of the show (the music and its two-second tail).
    double to() const { return m_to; }

    // The export --render or --frame asks for.
    ExportSettings exportSettings() const;

    static QString version();
    // The message for a bad option or value: "kalmorix: <line>" and the usage
    // hint; control characters in the line are shown escaped (\n, \x1a).
    static QString usageError(const QString& line);

private:
    static CommandLine error(const QString& line);

    Action m_action = Action::Play;
    QString m_message;
    bool m_windowed = false;
    bool m_loop = false;
    QSize m_windowSize{800, 600};
    QString m_dataDir;
    double m_start = 0.0;
    QString m_outputFile;
    double m_frameTime = 0.0;
    QSize m_outputSize{1920, 1080};
    int m_fps = 60;
    double m_from = 0.0;
    double m_to = -1.0;
};
