// What both programs' main() does first: the command line read from argv;
// help, the version and option errors (an unusable --data folder among them)
// printed; and whether the program ends there.
#pragma once

#include "programs/CommandLine.h"

class ProgramArguments
{
public:
    enum class Program {
        // kalmorix: plays the show, or hands --render, --frame and --join on.
        Player,
        // kalmorix-render: takes only --render, --frame and --join.
        Exporter,
    };

    ProgramArguments(int argc, char** argv, Program program);

    // True when the program ends at once, with exitStatus(), after printing
    // what it had to (help and the version on standard output, a fault on
    // standard error).
    bool endsHere() const { return m_exitStatus >= 0; }
    int exitStatus() const { return m_exitStatus; }

    const CommandLine& commandLine() const { return m_commandLine; }
    // argv, as Qt's own options are read from it.
    const QStringList& arguments() const { return m_arguments; }

private:
    QStringList m_arguments;
    CommandLine m_commandLine;
    int m_exitStatus = -1;
};
