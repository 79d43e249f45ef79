// What FFmpeg's libraries say, in the program's own form. The last error line
// is kept, not printed: our own one-line messages give it as FFmpeg's reason,
// so the failure is the last line. A warning (a timestamp fixed up, an
// encoder's note) goes to standard error at once, once for each text, as
// "kalmorix: ffmpeg: where: text". Less than a warning is dropped, so a run
// that succeeds with nothing to warn about prints only our lines.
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

    // Distinct warnings said at most; past them one line says the rest are
    // not shown (a warning for every packet would bury our own lines).
    static constexpr int kMostWarnings = 100;
};
