/*
 * Demuxes a media file and decodes its best video and best audio stream completely into memory.
 * The reader opens the container, copies its metadata, then opens one decoder per kind of stream;
 * a kind that fails to open leaves its fields at their defaults. Packets are routed by stream
 * index to their decoder, and after each one the finished frames are collected: pictures become
 * RGB images with times, sound becomes mono samples. Once the packets run out, both decoders are
 * flushed.
 */
#include "MediaReader.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct Decoder
{
    AVCodecContext* codec = nullptr;
    int stream = -1;
    // Also runs when no stream was found: freeing a null context does nothing.
    ~Decoder() { avcodec_free_context(&codec); }
};

bool openDecoder(AVFormatContext* format, AVMediaType type, Decoder* decoder)
{
    // A missing stream gives a negative error code, which stays in the field and matches no
    // packet's index later.
    decoder->stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (decoder->stream < 0)
        return false;
    AVStream* stream = format->streams[decoder->stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder->codec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder->codec, stream->codecpar);
    decoder->codec->pkt_timebase = stream->time_base;
    return avcodec_open2(decoder->codec, codec, nullptr) >= 0;
}

// Treats the source as limited-range BT.709 whatever the frame's own tags say, and expands it to
// full-range RGB. Contrast and saturation are 16.16 fixed point, so 1 << 16 means 1.0, unchanged.
QImage toImage(const AVFrame* frame)
{
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                        frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 0, sws_getCoefficients(SWS_CS_ITU709), 1, 0,
                             1 << 16, 1 << 16);
    uint8_t* target[1] = {image.bits()};
    const int stride[1] = {int(image.bytesPerLine())};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, stride);
    sws_freeContext(scaler);
    return image;
}

} // namespace

// Counts, frames and samples are added to what contents already holds, so pass a fresh object.
// Only a failure to open the file returns false, before contents is touched.
bool MediaReader::read(const QString& path, MediaContents* contents, QString* error)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    avformat_find_stream_info(format, nullptr);
    contents->container = QString::fromLatin1(format->iformat->name);
    // The container counts in units of 1/AV_TIME_BASE, so 2100000 becomes 2.1 s; an unknown
    // duration is negative and becomes 0.
    contents->duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
    if (const AVDictionaryEntry* comment = av_dict_get(format->metadata, "comment", nullptr, 0))
        contents->comment = QString::fromUtf8(comment->value);
    for (unsigned int i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++contents->audioStreams;
    }

    Decoder video;
    Decoder audio;
    if (openDecoder(format, AVMEDIA_TYPE_VIDEO, &video)) {
        contents->videoCodec = QString::fromLatin1(avcodec_get_name(video.codec->codec_id));
        contents->pixelFormat = QString::fromLatin1(av_get_pix_fmt_name(video.codec->pix_fmt));
        contents->size = QSize(video.codec->width, video.codec->height);
        contents->frameRate = av_q2d(format->streams[video.stream]->avg_frame_rate);
    }
    if (openDecoder(format, AVMEDIA_TYPE_AUDIO, &audio)) {
        contents->audioCodec = QString::fromLatin1(avcodec_get_name(audio.codec->codec_id));
        contents->audioRate = audio.codec->sample_rate;
        contents->audioChannels = audio.codec->ch_layout.nb_channels;
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool audioStarted = false;
    // One packet may yield no frame or several, so this takes frames until the decoder wants more
    // input or has ended.
    auto drain = [&](Decoder& decoder) {
        while (avcodec_receive_frame(decoder.codec, frame) >= 0) {
            const AVRational base = format->streams[decoder.stream]->time_base;
            const double time = frame->best_effort_timestamp == AV_NOPTS_VALUE
                ? 0.0
                : double(frame->best_effort_timestamp) * av_q2d(base);
            if (&decoder == &video) {
                contents->frames << toImage(frame);
                contents->frameTimes << time;
            } else {
                if (!audioStarted) {
                    contents->audioStart = time;
                    audioStarted = true;
                }
                // Reads the samples as planar floats, one plane per channel. With one channel both
                // pointers share plane 0, so the average is the sample itself; channels past the
                // second are ignored.
                const int channels = frame->ch_layout.nb_channels;
                const auto* left = reinterpret_cast<const float*>(frame->extended_data[0]);
                const auto* right = reinterpret_cast<const float*>(frame->extended_data[channels > 1 ? 1 : 0]);
                for (int i = 0; i < frame->nb_samples; ++i)
                    contents->mono.push_back(0.5f * (left[i] + right[i]));
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        Decoder* decoder = packet->stream_index == video.stream ? &video
            : packet->stream_index == audio.stream              ? &audio
                                                                : nullptr;
        if (decoder && decoder->codec && avcodec_send_packet(decoder->codec, packet) >= 0)
            drain(*decoder);
        av_packet_unref(packet);
    }
    // A null packet makes a decoder hand out the frames it still holds back, for instance for
    // reordering; without it the last pictures could be missing.
    for (Decoder* decoder : {&video, &audio}) {
        if (decoder->codec) {
            avcodec_send_packet(decoder->codec, nullptr);
            drain(*decoder);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return true;
}

MediaContents MediaReader::read(const QString& path)
{
    MediaContents contents;
    QString error;
    if (!read(path, &contents, &error))
        qWarning("%s", qPrintable(error));
    return contents;
}
