#include "export/media/FFmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include <unistd.h>

namespace {

// FFmpeg logs from its own threads too (encoders' workers), so the lines are
// kept and said under a lock. Never destroyed: a late line from a library's
// thread at exit must find it.
struct KeptLines
{
    std::mutex mutex;
    std::string lastError;
    // The warnings said so far, by their text.
    std::unordered_set<std::string> warnings;
    bool saidTooMany = false;
};

KeptLines& kept()
{
    static auto* lines = new KeptLines;
    return *lines;
}

// The name of what logged (an encoder context says its codec's name).
const char* contextName(void* object)
{
    if (!object)
        return nullptr;
    const AVClass* type = *static_cast<const AVClass**>(object);
    return type && type->item_name ? type->item_name(object) : nullptr;
}

// A warning on a terminal first erases the progress line (ProgressLine),
// which its next update draws again below.
void sayWarning(const std::string& line)
{
    const char* erase = isatty(fileno(stderr)) ? "\r\033[K" : "";
    std::fprintf(stderr, "%skalmorix: ffmpeg: %s\n", erase, line.c_str());
    std::fflush(stderr);
}

void keepLines(void* object, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_WARNING)
        return;
    char text[512];
    const int length = std::vsnprintf(text, sizeof(text), format, arguments);
    if (length <= 0)
        return;
    // One line of ours: trailing space goes, control characters become spaces.
    std::string line(text);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
        line.pop_back();
    if (line.empty())
        return;
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    }
    if (const char* name = contextName(object))
        line = std::string(name) + ": " + line;
    KeptLines& lines = kept();
    std::lock_guard<std::mutex> lock(lines.mutex);
    if (level <= AV_LOG_ERROR) {
        lines.lastError = line;
        return;
    }
    if (lines.warnings.count(line) != 0 || lines.saidTooMany)
        return;
    if (lines.warnings.size() == size_t(FFmpegLog::kMostWarnings)) {
        lines.saidTooMany = true;
        sayWarning(std::to_string(FFmpegLog::kMostWarnings) + " warnings said; the rest are not shown");
        return;
    }
    lines.warnings.insert(line);
    sayWarning(line);
}

} // namespace

void FFmpegLog::install()
{
    // Once: a static's initialisation is thread-safe (std::call_once would
    // make the program need the dynamic loader itself for its TLS).
    static const bool installed = [] {
        av_log_set_callback(keepLines);
        return true;
    }();
    (void)installed;
}

void FFmpegLog::clear()
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    kept().lastError.clear();
}

QString FFmpegLog::lastError()
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    return QString::fromUtf8(kept().lastError.c_str());
}
