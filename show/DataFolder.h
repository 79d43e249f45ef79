// Finds the folder that holds the show's images and music: the one named on
// the command line, else ./data, else the installed copy beside the program.
#pragma once

#include <QString>

class DataFolder
{
public:
    DataFolder() = delete;

    // `given` wins when set (checked by the caller). Otherwise "data" when
    // `workingDir`/data is a folder, else `applicationDir`/<path to the
    // installed data>, whether it exists or not: then the show warns about each
    // file it cannot read, as it does for any other missing file.
    static QString locate(const QString& given, const QString& workingDir, const QString& applicationDir);

    // Why a folder given with --data cannot be used ("no such folder", "not a
    // folder"); empty when it can, or when none was given.
    static QString problemWithGiven(const QString& given);

    // The option error for a --data value that cannot be used; empty if none.
    static QString optionError(const QString& given);

    // The installed data folder for a program in `applicationDir`: for the
    // program in <prefix>/games, <prefix>/share/games/kalmorix.
    static QString installedFor(const QString& applicationDir);

    // `file` inside `folder`, written the way the show reads it ("data/bg.jpg").
    static QString filePath(const QString& folder, const char* file);
};
