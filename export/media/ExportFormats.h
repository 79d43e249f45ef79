// The video files an export writes, in one table: the extension, FFmpeg's
// container and encoders (named as strings, so the command line's help can be
// made from this table without linking FFmpeg), and what they ask of a frame.
// The help text, the README and the error for an unknown extension all come
// from here.
#pragma once

#include <QString>
#include <QStringList>

struct ExportFormat
{
    // Lower case, without the dot.
    const char* extension = "";
    // FFmpeg's name of the container (its muxer).
    const char* container = "";
    // FFmpeg's encoders, and the codecs as people name them.
    const char* videoEncoder = "";
    const char* audioEncoder = "";
    const char* videoName = "";
    const char* audioName = "";
    // The audio encoder's sample rate; the music is resampled when it differs.
    int audioRate = 44100;
    // yuv420p halves the colour planes: both sides must be even.
    bool evenSize = true;
    // The index (moov) is moved to the front when the file ends, so a player
    // can start before it has the whole file.
    bool fastStart = false;
};

// H.264 and VP9 levels end at frames of 8192x4352 (35,651,584 pixels); the
// encoders' own limits lie beyond what a player takes.
constexpr long long kMaxVideoPixels = 8192LL * 4352LL;

inline const ExportFormat* exportFormats(int* count)
{
    static const ExportFormat kFormats[] = {
        {"mp4", "mp4", "libx264", "aac", "H.264", "AAC", 44100, true, true},
        {"m4v", "mp4", "libx264", "aac", "H.264", "AAC", 44100, true, true},
        {"mov", "mov", "libx264", "aac", "H.264", "AAC", 44100, true, true},
        {"mkv", "matroska", "libx264", "aac", "H.264", "AAC", 44100, true, false},
        {"webm", "webm", "libvpx-vp9", "libopus", "VP9", "Opus", 48000, true, false},
    };
    *count = int(sizeof(kFormats) / sizeof(kFormats[0]));
    return kFormats;
}

// The format for a file name's extension (any case), or null.
inline const ExportFormat* exportFormatFor(const QString& fileName)
{
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return nullptr;
    const QString suffix = fileName.mid(dot + 1).toLower();
    int count = 0;
    const ExportFormat* formats = exportFormats(&count);
    for (int i = 0; i < count; ++i) {
        if (suffix == QLatin1String(formats[i].extension))
            return &formats[i];
    }
    return nullptr;
}

// ".mp4, .m4v, .mov, .mkv or .webm"
inline QString exportExtensionList()
{
    int count = 0;
    const ExportFormat* formats = exportFormats(&count);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QLatin1Char('.') + QLatin1String(formats[i].extension);
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// One line a format, such as ".webm: VP9 and Opus".
inline QStringList exportFormatLines()
{
    int count = 0;
    const ExportFormat* formats = exportFormats(&count);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QString line = QStringLiteral(".%1: %2 and %3").arg(QLatin1String(formats[i].extension),
                                                             QLatin1String(formats[i].videoName),
                                                             QLatin1String(formats[i].audioName));
        if (formats[i].fastStart)
            line += QStringLiteral(", index first (fast start)");
        lines << line;
    }
    return lines;
}
