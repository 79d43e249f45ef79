// Writes a video file with FFmpeg's libraries: the video (H.264 or VP9, in
// yuv420p) from BGRA frames and the audio (AAC or Opus) from the music, in
// the container that the file's extension names in ExportFormats.h. One
// encoder per stream, explicit timestamps in each stream's time base, the
// audio kept level with the picture frame by frame, and a flush of both
// encoders at the end. FFmpeg writes only into the descriptor it is given,
// through callbacks of ours: it never opens a file or a protocol by name.
#pragma once

#include "export/YuvConverter.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVIOContext;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;
struct ExportFormat;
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

    // The format for a file name, or null with the reason when its extension
    // names none of ExportFormats.h.
    static const ExportFormat* formatFor(const QString& fileName, QString* error);
    // Why a frame of this size cannot go into this format; empty when it can.
    static QString sizeProblem(const ExportFormat& format, const QSize& size);

    // Opens the encoders and writes the header into `descriptor` (a new,
    // empty file open for reading and writing) in the container of fileName.
    bool open(const QString& fileName, int descriptor, const Settings& settings, QString* error);

    // Encodes the next frame (BGRA, bottom row first, as OpenGL reads it) and
    // the audio up to its end.
    bool writeVideoFrame(const unsigned char* bgra, QString* error);

    // Writes the rest of the audio, flushes both encoders and ends the file.
    bool finish(QString* error);

private:
    bool openVideo(QString* error);
    bool openAudio(QString* error);
    bool openOutput(int descriptor, QString* error);
    bool writeAudioUntil(int64_t sample, QString* error);
    bool encodeAudio(bool last, QString* error);
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, QString* error);
    void close();

    Settings m_settings;
    const ExportFormat* m_exportFormat = nullptr;
    AVFormatContext* m_format = nullptr;
    // The file's own output, on the descriptor; and what it shares with the
    // callbacks (the descriptor).
    AVIOContext* m_output = nullptr;
    int m_descriptor = -1;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVFrame* m_videoFrame = nullptr;
    AVFrame* m_audioFrame = nullptr;
    AVPacket* m_packet = nullptr;
    // BGRA to yuv420p: our own conversion, or libswscale's when
    // KALMORIX_EXPORT_SWSCALE is set (the benchmark's comparison).
    YuvConverter m_converter;
    SwsContext* m_scaler = nullptr;
    // The music in the encoder's rate and sample format, waiting to fill
    // whole encoder frames.
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_pending = nullptr;
    std::vector<float> m_interleaved;
    int64_t m_videoFrames = 0;
    // Music frames handed to the resampler, and encoder samples encoded.
    int64_t m_musicTaken = 0;
    int64_t m_audioWritten = 0;
};
