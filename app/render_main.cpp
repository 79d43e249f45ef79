// kalmorix-render: the program's export road (--render, --frame, --join) with
// FFmpeg's libraries. kalmorix execs it with its own arguments, already
// checked; run by hand it takes the same command line.
#include "app/ProgramArguments.h"
#include "export/ExportProcess.h"

// Computed from the install folders by app/CMakeLists.txt.
#ifndef KALMORIX_BIN_FROM_EXPORTER
#error "KALMORIX_BIN_FROM_EXPORTER is set by app/CMakeLists.txt"
#endif

int main(int argc, char** argv)
{
    // One of an export's drawing workers, started by the export itself.
    int descriptor = -1;
    int index = -1;
    if (ExportProcess::isWorker(argc, argv, &descriptor, &index))
        return ExportProcess::runWorker(argc, argv, descriptor, index);
    const ProgramArguments arguments(argc, argv, ProgramArguments::Program::Exporter);
    if (arguments.endsHere())
        return arguments.exitStatus();
    ExportSettings settings = arguments.commandLine().exportSettings();
    // The installed data is found from where kalmorix is, not from libexec.
    settings.programDirFromHere = QStringLiteral(KALMORIX_BIN_FROM_EXPORTER);
    return ExportProcess::run(argc, argv, settings);
}
