// Starts the exporter: the export road (--render, --frame, --join) is a
// program of its own, kalmorix-render, that main() replaces itself with.
// Playing the show then never loads FFmpeg's libraries and the ninety-odd
// libraries behind them, which would add about 90 ms to every start.
#pragma once

#include <QString>

class ExporterLauncher
{
public:
    ExporterLauncher() = delete;

    // Where kalmorix-render is for a program in `programDir`: installed, in
    // the package's libexec folder; in a build tree, beside the program.
    // Empty when neither holds an executable file.
    static QString locate(const QString& programDir);

    // The folder of the program (kalmorix) as seen from kalmorix-render's
    // folder `exporterDir`, as a path relative to it: the way locate() goes,
    // backwards. Installed, the path from libexec to the program's folder;
    // in a build tree, where the two are side by side, ".". The exporter
    // finds the installed data from there, so both programs look for it in
    // the same place.
    static QString programDirFrom(const QString& exporterDir);

    // The folder of this process's executable, read from the kernel (no Qt
    // application is needed).
    static QString ownFolder();

    // Replaces this process with kalmorix-render, handing over `argv` as it
    // is. Returns only when that fails, after one line on stderr: the status.
    static int exec(char** argv);
};
