// Writes a video file with FFmpeg's libraries: H.264 video in yuv420p from BGRA
// frames and AAC audio from the music, in the container the file's extension
// names. One encoder per stream, explicit timestamps in each stream's time
// base, the audio kept level with the picture frame by frame, and a flush of
// both encoders at the end.
#pragma once

#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;
struct SwsContext;
class MusicTrack;

class MediaWriter
{
public:
    struct Settings
    {
        QSize size;
        int fps = 60;
        // The music frames [firstSample, firstSample + sampleCount) go into the
        // file; silence where they lie outside the music.
        const MusicTrack* music = nullptr;
        int64_t firstSample = 0;
        int64_t sampleCount = 0;
    };

    MediaWriter() = default;
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // The container for a file name, or null with the reason when its
    // extension names none that can hold H.264 and AAC.
    static const AVOutputFormat* formatFor(const QString& fileName, QString* error);

    // Opens the encoders and writes the header to writePath in the container
    // of fileName. The size must be even on both sides (yuv420p).
    bool open(const QString& fileName, const QString& writePath, const Settings& settings, QString* error);

    // Encodes the next frame (BGRA, bottom row first, as OpenGL reads it) and
    // the audio up to its end.
    bool writeVideoFrame(const unsigned char* bgra, QString* error);

    // Writes the rest of the audio, flushes both encoders and ends the file.
    bool finish(QString* error);

    int64_t videoFrames() const { return m_videoFrames; }

private:
    bool openVideo(QString* error);
    bool openAudio(QString* error);
    bool writeAudioUntil(int64_t sample, QString* error);
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, QString* error);
    void close();

    Settings m_settings;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVFrame* m_videoFrame = nullptr;
    AVFrame* m_audioFrame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    std::vector<float> m_interleaved;
    int64_t m_videoFrames = 0;
    int64_t m_audioWritten = 0;
};
