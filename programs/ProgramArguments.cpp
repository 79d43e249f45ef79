/*
 * Parses argv and settles whether the program goes on. Each path that ends it prints its message
 * and sets m_exitStatus to 0 or 2; otherwise the status stays at -1, which endsHere() reads as
 * "continue".
 */
#include "programs/ProgramArguments.h"

#include "show/DataFolder.h"

#include <cstdio>

ProgramArguments::ProgramArguments(int argc, char** argv, Program program)
{
    for (int i = 0; i < argc; ++i)
        m_arguments << QString::fromLocal8Bit(argv[i]);
    m_commandLine = CommandLine::parse(m_arguments);
    const CommandLine::Action action = m_commandLine.action();
    if (action == CommandLine::Action::Error) {
        std::fputs(qPrintable(m_commandLine.message()), stderr);
        m_exitStatus = m_commandLine.exitStatus();
        return;
    }
    const bool exports = action == CommandLine::Action::Render || action == CommandLine::Action::Frame
        || action == CommandLine::Action::Join;
    // Comes before the help branch, so kalmorix-render --help gets this usage error and status 2.
    if (program == Program::Exporter && !exports) {
        std::fputs(qPrintable(CommandLine::usageError(QStringLiteral("kalmorix-render takes --render, --frame or --join"))),
                   stderr);
        m_exitStatus = 2;
        return;
    }
    if (action == CommandLine::Action::PrintHelp || action == CommandLine::Action::PrintVersion) {
        std::fputs(qPrintable(m_commandLine.message()), stdout);
        m_exitStatus = m_commandLine.exitStatus();
        return;
    }
    // Reached only for playing and exporting, so help and the version work even with an unusable
    // data folder.
    const QString dataError = DataFolder::optionError(m_commandLine.dataDir());
    if (!dataError.isEmpty()) {
        std::fputs(qPrintable(CommandLine::usageError(dataError)), stderr);
        m_exitStatus = 2;
    }
}
