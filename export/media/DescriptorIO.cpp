#include "export/media/DescriptorIO.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name FFmpeg knows the output by. Only a second look at the same file,
// for reading (the MP4 muxer's fast start), is ever opened by this name, and
// only through openForReading below.
const char kOutputName[] = "kalmorix-output";
constexpr int kIoBufferSize = 1 << 16;

// Where a context on the descriptor is: the writer uses the descriptor's own
// offset; a reader keeps its own and reads with pread.
struct FileCursor
{
    int descriptor = -1;
    int64_t position = 0;
};

int64_t fileSize(int descriptor)
{
    struct stat status = {};
    return fstat(descriptor, &status) == 0 ? int64_t(status.st_size) : AVERROR(errno);
}

// libavformat 61 (FFmpeg 7) hands the write callback its bytes as const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif

int writeToFile(void* opaque, WrittenBytes data, int size)
{
    const int descriptor = static_cast<FileCursor*>(opaque)->descriptor;
    int done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += int(written);
    }
    return done;
}

int64_t seekWriter(void* opaque, int64_t offset, int whence)
{
    const int descriptor = static_cast<FileCursor*>(opaque)->descriptor;
    if (whence & AVSEEK_SIZE)
        return fileSize(descriptor);
    const off_t position = ::lseek(descriptor, off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : int64_t(position);
}

int readFromFile(void* opaque, uint8_t* data, int size)
{
    auto* cursor = static_cast<FileCursor*>(opaque);
    for (;;) {
        const ssize_t got = ::pread(cursor->descriptor, data, size_t(size), off_t(cursor->position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        cursor->position += got;
        return int(got);
    }
}

int64_t seekReader(void* opaque, int64_t offset, int whence)
{
    auto* cursor = static_cast<FileCursor*>(opaque);
    const int64_t size = fileSize(cursor->descriptor);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        cursor->position = offset;
        break;
    case SEEK_CUR:
        cursor->position += offset;
        break;
    case SEEK_END:
        if (size < 0)
            return size;
        cursor->position = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return cursor->position;
}

// The muxer asks to open a file only for the fast start's second pass, which
// reads back what it wrote. Anything else is refused: no name ever reaches a
// protocol.
int openForReading(AVFormatContext* format, AVIOContext** context, const char* url, int flags, AVDictionary**)
{
    const int descriptor = *static_cast<int*>(format->opaque);
    if (std::strcmp(url, kOutputName) != 0 || (flags & AVIO_FLAG_WRITE) || descriptor < 0)
        return AVERROR(EPERM);
    *context = DescriptorIO::open(descriptor, false);
    return *context ? 0 : AVERROR(ENOMEM);
}

// A demuxer reading a part may open nothing by name.
int refuseOpening(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

int closeReader(AVFormatContext*, AVIOContext* context)
{
    DescriptorIO::free(&context);
    return 0;
}

} // namespace

const char* DescriptorIO::outputName()
{
    return kOutputName;
}

AVIOContext* DescriptorIO::open(int descriptor, bool writing)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    auto* cursor = new FileCursor;
    cursor->descriptor = descriptor;
    AVIOContext* context = buffer ? avio_alloc_context(buffer, kIoBufferSize, writing ? 1 : 0, cursor,
                                                       writing ? nullptr : readFromFile,
                                                       writing ? writeToFile : nullptr,
                                                       writing ? seekWriter : seekReader)
                                   : nullptr;
    if (!context) {
        av_free(buffer);
        delete cursor;
    }
    return context;
}

void DescriptorIO::free(AVIOContext** context)
{
    if (!*context)
        return;
    delete static_cast<FileCursor*>((*context)->opaque);
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

void DescriptorIO::attach(AVFormatContext* format, AVIOContext* output, const int* descriptor)
{
    format->pb = output;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = const_cast<int*>(descriptor);
    format->io_open = openForReading;
    format->io_close2 = closeReader;
}

void DescriptorIO::attachReader(AVFormatContext* format, AVIOContext* input)
{
    format->pb = input;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = refuseOpening;
    format->io_close2 = closeReader;
}
