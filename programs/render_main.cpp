// kalmorix-render: the program's export road (--render, --frame, --join) with
// FFmpeg's libraries. kalmorix execs it with its own arguments, already
// checked; run by hand it takes the same command line.
#include "export/ExportProcess.h"
#include "programs/ExporterLauncher.h"
#include "programs/ProgramArguments.h"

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
    // The installed data is found from where kalmorix is, not from libexec:
    // the same folder the player looks in, installed or in a build tree.
    settings.programDirFromHere = ExporterLauncher::programDirFrom(ExporterLauncher::ownFolder());
    return ExportProcess::run(argc, argv, settings);
}
