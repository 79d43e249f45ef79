// The built program run as a user runs an export: no display, no Wayland and
// no audio device, in a working folder; its status and standard error's
// lines when it ends.
#pragma once

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <QStringList>

inline QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // An audio driver that cannot exist: the export must not need one.
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("none"));
    return environment;
}

struct Run
{
    // -1 when it did not end by itself in time, or crashed.
    int status = -1;
    QStringList errorLines;
    QByteArray output;
};

inline Run runProgram(const QString& workDir, const QStringList& arguments,
                      const QString& program = QStringLiteral(KALMORIX_PROGRAM),
                      const QProcessEnvironment& environment = headless())
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errorLines = QString::fromLocal8Bit(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Under the sanitizers, LeakSanitizer's own note when one of the
    // program's threads was just ending as it looked (a leak it found is
    // reported at length, and fails the status, all the same).
    static const QRegularExpression tracerNote(QStringLiteral("^==\\d+==Unable to get registers from thread \\d+\\.$"));
    run.errorLines.removeIf([](const QString& line) { return tracerNote.match(line).hasMatch(); });
    return run;
}

// Every entry of a folder, hidden ones and links included.
inline QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
