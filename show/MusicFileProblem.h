// Says in a few words why music that the sound layer refused cannot be
// played, for the one line the show prints about it.
#pragma once

#include <QString>

class MusicFileProblem
{
public:
    MusicFileProblem() = delete;

    // Called after opening `path` as a stream has failed: the first of
    // "no such file", "not a regular file", "cannot be read (<system error>)",
    // "empty file" and "not MPEG audio" that applies.
    static QString reason(const QString& path);

    // The whole line: Gorvak::openMusic(): cannot play "<path>": <reason>.
    static QString message(const QString& path);
    // The same line for a reason found elsewhere (a stream that would not start).
    static QString message(const QString& path, const QString& reason);
};
