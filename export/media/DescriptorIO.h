// FFmpeg's I/O on a file descriptor of ours: the muxer writes (and seeks)
// through callbacks on the descriptor, and the one file it may open by name,
// for the MP4 muxer's fast start, is the same file read back through another
// context on the same descriptor. No name ever reaches one of FFmpeg's
// protocols, so nothing but that descriptor is ever opened or written. A
// file read back (a part of a join) is read the same way, on a descriptor of
// ours, and the demuxer may open nothing else at all.
#pragma once

struct AVFormatContext;
struct AVIOContext;

class DescriptorIO
{
public:
    DescriptorIO() = delete;

    // The name the output is known by inside `format` (its "url").
    static const char* outputName();

    // A context that writes (or reads) `descriptor`; null when out of memory.
    static AVIOContext* open(int descriptor, bool writing);
    // Frees a context open() made, and sets it to null.
    static void free(AVIOContext** context);

    // Makes `output` (from open(descriptor, true)) the file `format` writes,
    // and lets it open outputName() again only for reading, on the same
    // descriptor. `descriptor` must outlive `format`.
    static void attach(AVFormatContext* format, AVIOContext* output, const int* descriptor);

    // Makes `input` (from open(descriptor, false)) the file `format` reads,
    // before avformat_open_input, and refuses every other file or protocol
    // the demuxer might ask for (references to other files, playlists).
    static void attachReader(AVFormatContext* format, AVIOContext* input);
};
