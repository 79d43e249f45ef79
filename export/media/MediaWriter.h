// Writes a video file with FFmpeg's libraries: the video (H.264 or VP9, in
// yuv420p) from BGRA frames and the audio (AAC or Opus) from the music, in
// the container that the file's extension names in ExportFormats.h. One
// encoder per stream, explicit timestamps in each stream's time base, the
// audio kept level with the picture frame by frame, and a flush of both
// encoders at the end. FFmpeg writes only into the descriptor it is given,
// through callbacks of ours: it never opens a file or a protocol by name.
// Every return code is checked; a failure is one line of ours, with FFmpeg's
// own last error line as the reason where it logged one (FFmpegLog).
//
// For a join the picture is not encoded: its packets, already encoded by the
// parts' renders, are copied into a stream with the first part's parameters
// and put on the file's own frame grid; the sound is made and kept level
// with them as for drawn frames. A file may also hold the picture alone.
#pragma once

#include "export/media/YuvConverter.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVCodecParameters;
struct AVDictionary;
struct AVIOContext;
struct AVFormatContext;
struct AVFrame;
struct AVOutputFormat;
struct AVPacket;
struct AVRational;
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
        // False: no sound stream at all (no audio encoder, resampler or FIFO).
        bool audio = true;
        // The container's "comment" tag (a PartRange's); none when empty.
        QString comment;
        // Set for a join: the picture's stream takes these parameters and
        // its packets come through writeVideoPacket; no video encoder.
        const AVCodecParameters* copiedVideo = nullptr;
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

    // Encodes the next frame (0xAARRGGBB words, bottom row first, as
    // OffscreenContext::read gives it) and
    // the audio up to its end.
    bool writeVideoFrame(const unsigned char* bgra, QString* error);
    // The same for a frame already in yuv420p (top row first): its Y, U and
    // V planes and their strides. The encoder is done with the planes when
    // this returns (false if it kept them).
    bool writeVideoFrame(const uint8_t* const planes[3], const int strides[3], QString* error);

    // The threads an encoder is given: the same on every machine and for any
    // number of drawing workers, as the encoders' output depends on it.
    static constexpr int kEncoderThreads = 8;

    // Copies the next encoded frame (with copiedVideo set): its timestamps
    // in `timeBase`, counted from the first frame of its part, which is
    // frame `firstFrame` of this file; then the audio up to its end. The
    // packet is left empty.
    bool writeVideoPacket(AVPacket* packet, AVRational timeBase, int64_t firstFrame, QString* error);

    // Writes the rest of the audio, flushes both encoders and ends the file.
    bool finish(QString* error);

private:
    // One stream of the file, as FFmpeg's mux example keeps it: its encoder,
    // the frame it is fed, and how far it has got in its own time base.
    struct OutputStream
    {
        AVStream* stream = nullptr;
        AVCodecContext* codec = nullptr;
        AVFrame* frame = nullptr;
        // Frames (video) or samples (audio) handed to the encoder.
        int64_t written = 0;
    };

    // The steps every stream's opening shares: its encoder found by name
    // (`label` names it in a message), the stream, the encoder's context
    // and its frame.
    bool addStream(OutputStream* out, const char* encoder, const char* label, QString* error);
    // Opens the configured encoder with `options`, gives the stream its
    // parameters and time base, and makes the frame's buffers.
    bool openEncoder(OutputStream* out, const char* label, AVDictionary** options, QString* error);
    bool openVideo(QString* error);
    bool openCopiedVideo(QString* error);
    bool openAudio(QString* error);
    // After each picture: the sound up to its end, so the streams stay level.
    bool writeAudioForPicture(QString* error);
    bool openOutput(int descriptor, QString* error);
    // Music frames into the encoder's rate and format up to `sample`, then
    // whole encoder frames out.
    bool writeAudioUntil(int64_t sample, QString* error);
    // `count` interleaved music frames through the resampler into the FIFO;
    // with no input, what the resampler still holds (at the end).
    bool resample(const uint8_t** input, int count, QString* error);
    // `room` samples of the encoder's format: the conversion buffer, sized
    // once and grown only if a larger batch ever comes.
    uint8_t** conversionPlanes(int room);
    bool encodeAudio(bool last, QString* error);
    // Encodes a filled video frame and the audio up to its end.
    bool encodeVideo(AVFrame* frame, QString* error);
    bool encode(OutputStream* out, AVFrame* frame, QString* error);
    void close();

    Settings m_settings;
    const ExportFormat* m_exportFormat = nullptr;
    AVFormatContext* m_format = nullptr;
    // The file's own output, on the descriptor, which the muxer's second
    // look at the file (for reading) shares.
    AVIOContext* m_output = nullptr;
    int m_descriptor = -1;
    AVPacket* m_packet = nullptr;

    OutputStream m_video;
    // BGRA to yuv420p: our own conversion, or libswscale's when
    // KALMORIX_EXPORT_SWSCALE is set (the benchmark's comparison).
    YuvConverter m_converter;
    SwsContext* m_scaler = nullptr;
    // The frame that lends a caller's yuv420p planes to the encoder, and
    // how many of them FFmpeg still holds (its buffers count down).
    AVFrame* m_lent = nullptr;
    int m_lentPlanes = 0;

    OutputStream m_audio;
    // The music in the encoder's rate and sample format, waiting to fill
    // whole encoder frames.
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_pending = nullptr;
    // A chunk of the music, interleaved, and the same converted (one buffer
    // a plane).
    std::vector<float> m_interleaved;
    std::vector<uint8_t> m_converted[2];
    uint8_t* m_convertedPlanes[2] = {};
    // Music frames handed to the resampler.
    int64_t m_musicTaken = 0;
};
