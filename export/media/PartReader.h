// One part of a join, read with libavformat: the file is opened here, read
// through a context on our own descriptor (DescriptorIO), only the
// containers an export writes are probed, and the demuxer may open no other
// file or protocol. Gives the file's "comment" tag, its picture's stream
// parameters and the picture's packets in file order, their timestamps
// counted from the part's first frame.
#pragma once

#include <QString>

#include <cstdint>

struct AVCodecParameters;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVRational;

class PartReader
{
public:
    PartReader() = default;
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    // False with the reason, worded to follow "cannot join FILE: ", such as
    // "cannot read it: no such file or directory".
    bool open(const QString& path, QString* error);
    void close();

    // The container's "comment" tag; empty when there is none.
    QString comment() const;
    // The picture's stream: its parameters, and the time base of its packets.
    const AVCodecParameters* video() const;
    AVRational timeBase() const;

    // The next packet of the picture into `packet` (unreferenced first), its
    // pts and dts counted from the first packet's pts in the stream's time
    // base. False at the end (error empty) or when reading fails (error set).
    bool readVideo(AVPacket* packet, QString* error);

private:
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_input = nullptr;
    int m_descriptor = -1;
    int m_stream = -1;
    int64_t m_start = 0;
    bool m_started = false;
};
