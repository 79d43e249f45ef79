// kalmorix-render: the program's export road (--render, --frame) with
// FFmpeg's libraries. kalmorix execs it with its own arguments, already
// checked; run by hand it takes the same command line.
#include "app/CommandLine.h"
#include "export/ExportProcess.h"
#include "show/DataFolder.h"

#include <cstdio>

// Computed from the install folders by app/CMakeLists.txt.
#ifndef KALMORIX_BIN_FROM_EXPORTER
#error "KALMORIX_BIN_FROM_EXPORTER is set by app/CMakeLists.txt"
#endif

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    if (commandLine.action() == CommandLine::Action::Error) {
        std::fputs(qPrintable(commandLine.message()), stderr);
        return commandLine.exitStatus();
    }
    if (commandLine.action() != CommandLine::Action::Render && commandLine.action() != CommandLine::Action::Frame) {
        std::fputs(qPrintable(CommandLine::usageError(QStringLiteral("kalmorix-render takes --render or --frame"))),
                   stderr);
        return 2;
    }
    const QString dataError = DataFolder::optionError(commandLine.dataDir());
    if (!dataError.isEmpty()) {
        std::fputs(qPrintable(CommandLine::usageError(dataError)), stderr);
        return 2;
    }
    ExportSettings settings = commandLine.exportSettings();
    // The installed data is found from where kalmorix is, not from libexec.
    settings.programDirFromHere = QStringLiteral(KALMORIX_BIN_FROM_EXPORTER);
    return ExportProcess::run(argc, argv, settings);
}
