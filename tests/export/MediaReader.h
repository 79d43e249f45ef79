// Reads a video file back with FFmpeg's libraries for the export tests: what
// streams it holds, its "comment" tag, every picture as RGB and the sound as
// a mono mix.
#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <vector>

struct MediaContents
{
    QString container;
    QString videoCodec;
    QString pixelFormat;
    QString audioCodec;
    // Sound streams of any codec, decoded or not.
    int audioStreams = 0;
    // The container's "comment" tag; empty when there is none.
    QString comment;
    QSize size;
    int audioRate = 0;
    int audioChannels = 0;
    double frameRate = 0.0;
    // The container's duration, in seconds.
    double duration = 0.0;
    QList<QImage> frames;
    QList<double> frameTimes;
    std::vector<float> mono;
    // The time of the first decoded sample, in seconds.
    double audioStart = 0.0;
};

class MediaReader
{
public:
    // False with the reason in error when the file cannot be read.
    static bool read(const QString& path, MediaContents* contents, QString* error);
    // The contents, or none (with the reason as a warning) when the file
    // cannot be read.
    static MediaContents read(const QString& path);
};
