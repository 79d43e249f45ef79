#include "export/FFmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// FFmpeg logs from its own threads too (encoders' workers), so the line is
// kept under a lock. Never destroyed: a late line from a library's thread
// at exit must find it.
struct KeptLine
{
    std::mutex mutex;
    std::string line;
};

KeptLine& kept()
{
    static auto* line = new KeptLine;
    return *line;
}

// The name of what logged (an encoder context says its codec's name).
const char* contextName(void* object)
{
    if (!object)
        return nullptr;
    const AVClass* type = *static_cast<const AVClass**>(object);
    return type && type->item_name ? type->item_name(object) : nullptr;
}

void keepErrors(void* object, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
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
    std::lock_guard<std::mutex> lock(kept().mutex);
    kept().line = line;
}

} // namespace

void FFmpegLog::install()
{
    // Once: a static's initialisation is thread-safe (std::call_once would
    // make the program need the dynamic loader itself for its TLS).
    static const bool installed = [] {
        av_log_set_callback(keepErrors);
        return true;
    }();
    (void)installed;
}

void FFmpegLog::clear()
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    kept().line.clear();
}

QString FFmpegLog::lastError()
{
    std::lock_guard<std::mutex> lock(kept().mutex);
    return QString::fromUtf8(kept().line.c_str());
}
