// What FFmpeg's libraries say, kept instead of printed: the last error line,
// which our own one-line messages give as FFmpeg's reason. Nothing of it
// reaches standard error, so a run that succeeds prints only our lines.
#pragma once

#include <QString>

class FFmpegLog
{
public:
    FFmpegLog() = delete;

    // Routes the whole process's FFmpeg log here; again does nothing.
    static void install();
    // Forgets the line kept, so that the next one is about what comes next.
    static void clear();
    // The last line at error level or worse since clear(), as "where: text"
    // (the encoder's or muxer's name, then FFmpeg's words); empty when none.
    static QString lastError();
};
