#include "export/MediaWriter.h"

#include "export/MusicTrack.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <string>

namespace {

QString avError(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(text));
}

} // namespace

MediaWriter::~MediaWriter()
{
    close();
}

const AVOutputFormat* MediaWriter::formatFor(const QString& fileName, QString* error)
{
    // Containers that hold H.264 with B-frames and AAC with its priming well.
    static const QStringList kExtensions = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                            QStringLiteral("mkv")};
    const QString suffix = QFileInfo(fileName).suffix();
    const AVOutputFormat* format = kExtensions.contains(suffix.toLower())
        ? av_guess_format(nullptr, QFile::encodeName(fileName).constData(), nullptr)
        : nullptr;
    if (!format) {
        *error = suffix.isEmpty() ? QStringLiteral("no extension to choose the container by (use .mp4 or .mkv)")
                                  : QStringLiteral("unknown extension .%1 (use .mp4 or .mkv)").arg(suffix);
        return nullptr;
    }
    if (avformat_query_codec(format, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) != 1
        || avformat_query_codec(format, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) != 1) {
        *error = QStringLiteral("a .%1 file cannot hold H.264 video and AAC audio (use .mp4 or .mkv)").arg(suffix);
        return nullptr;
    }
    return format;
}

bool MediaWriter::open(const QString& fileName, const QString& writePath, const Settings& settings, QString* error)
{
    close();
    // Faults come back as one line of ours; the libraries' own chatter
    // (x264's statistics, say) would only clutter standard error.
    av_log_set_level(AV_LOG_QUIET);
    m_settings = settings;
    if (settings.size.width() % 2 || settings.size.height() % 2) {
        *error = QStringLiteral("H.264 in yuv420p needs an even width and height, not %1x%2")
                     .arg(settings.size.width())
                     .arg(settings.size.height());
        return false;
    }
    const AVOutputFormat* format = formatFor(fileName, error);
    if (!format)
        return false;
    const QByteArray path = QFile::encodeName(writePath);
    int result = avformat_alloc_output_context2(&m_format, format, nullptr, path.constData());
    if (result < 0) {
        *error = avError("cannot set up the container", result);
        return false;
    }
    m_packet = av_packet_alloc();
    if (!m_packet || !openVideo(error) || !openAudio(error))
        return false;

    result = avio_open(&m_format->pb, path.constData(), AVIO_FLAG_WRITE);
    if (result < 0) {
        *error = avError("cannot open the file", result);
        return false;
    }
    result = avformat_write_header(m_format, nullptr);
    if (result < 0) {
        *error = avError("cannot write the container's header", result);
        return false;
    }
    return true;
}

bool MediaWriter::openVideo(QString* error)
{
    // x264 when FFmpeg has it (Debian's does); any H.264 encoder otherwise.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        *error = QStringLiteral("this FFmpeg has no H.264 encoder");
        return false;
    }
    m_videoStream = avformat_new_stream(m_format, nullptr);
    m_video = avcodec_alloc_context3(codec);
    m_videoFrame = av_frame_alloc();
    if (!m_videoStream || !m_video || !m_videoFrame) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    const int fps = m_settings.fps;
    m_video->width = m_settings.size.width();
    m_video->height = m_settings.size.height();
    m_video->time_base = AVRational{1, fps};
    m_video->framerate = AVRational{fps, 1};
    m_video->gop_size = 2 * fps;
    m_video->pix_fmt = AV_PIX_FMT_YUV420P;
    // The conversion below uses BT.709 into the limited range: say so.
    m_video->colorspace = AVCOL_SPC_BT709;
    m_video->color_primaries = AVCOL_PRI_BT709;
    m_video->color_trc = AVCOL_TRC_BT709;
    m_video->color_range = AVCOL_RANGE_MPEG;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::string(codec->name) == "libx264") {
        // The fastest preset: about 10 ms of CPU a 720p frame against 35 ms
        // for veryfast, so encoding fits beside the software renderer on two
        // cores. CRF 20 keeps the noise overlay and hard edges clean.
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "20", 0);
    }
    const int result = avcodec_open2(m_video, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        *error = avError("cannot open the H.264 encoder", result);
        return false;
    }
    avcodec_parameters_from_context(m_videoStream->codecpar, m_video);
    m_videoStream->time_base = m_video->time_base;
    m_videoStream->avg_frame_rate = m_video->framerate;

    m_videoFrame->format = m_video->pix_fmt;
    m_videoFrame->width = m_video->width;
    m_videoFrame->height = m_video->height;
    if (av_frame_get_buffer(m_videoFrame, 0) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_scaler = sws_getContext(m_video->width, m_video->height, AV_PIX_FMT_BGRA, m_video->width, m_video->height,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        *error = QStringLiteral("cannot set up the RGB to yuv420p conversion");
        return false;
    }
    // Full-range RGB in, BT.709 limited-range YUV out.
    sws_setColorspaceDetails(m_scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);
    return true;
}

bool MediaWriter::openAudio(QString* error)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        *error = QStringLiteral("this FFmpeg has no AAC encoder");
        return false;
    }
    m_audioStream = avformat_new_stream(m_format, nullptr);
    m_audio = avcodec_alloc_context3(codec);
    m_audioFrame = av_frame_alloc();
    if (!m_audioStream || !m_audio || !m_audioFrame) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_audio->sample_rate = MusicTrack::kRate;
    av_channel_layout_default(&m_audio->ch_layout, 2);
    m_audio->bit_rate = 192000;
    m_audio->time_base = AVRational{1, MusicTrack::kRate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int result = avcodec_open2(m_audio, codec, nullptr);
    if (result < 0) {
        *error = avError("cannot open the AAC encoder", result);
        return false;
    }
    avcodec_parameters_from_context(m_audioStream->codecpar, m_audio);
    m_audioStream->time_base = m_audio->time_base;

    m_audioFrame->format = m_audio->sample_fmt;
    m_audioFrame->nb_samples = m_audio->frame_size;
    m_audioFrame->sample_rate = m_audio->sample_rate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout);
    if (av_frame_get_buffer(m_audioFrame, 0) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_interleaved.resize(size_t(m_audio->frame_size) * 2);
    return true;
}

bool MediaWriter::writeVideoFrame(const unsigned char* bgra, QString* error)
{
    if (av_frame_make_writable(m_videoFrame) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    // OpenGL's rows run bottom-up: start at the last row with a negative stride.
    const int stride = m_video->width * 4;
    const uint8_t* source[1] = {bgra + size_t(m_video->height - 1) * size_t(stride)};
    const int sourceStride[1] = {-stride};
    sws_scale(m_scaler, source, sourceStride, 0, m_video->height, m_videoFrame->data, m_videoFrame->linesize);
    m_videoFrame->pts = m_videoFrames;
    if (!encode(m_video, m_videoStream, m_videoFrame, error))
        return false;
    ++m_videoFrames;
    // Sound up to the end of this picture, so the two streams stay level.
    const int64_t until = int64_t(std::llround(double(m_videoFrames) * MusicTrack::kRate / m_settings.fps));
    return writeAudioUntil(std::min(until, m_settings.sampleCount), error);
}

bool MediaWriter::writeAudioUntil(int64_t sample, QString* error)
{
    const int frameSize = m_audio->frame_size;
    while (m_audioWritten < sample) {
        // Whole encoder frames only, but for the very last one.
        const int64_t left = m_settings.sampleCount - m_audioWritten;
        if (sample - m_audioWritten < frameSize && left > frameSize)
            return true;
        const int count = int(std::min<int64_t>(frameSize, left));
        if (av_frame_make_writable(m_audioFrame) < 0) {
            *error = QStringLiteral("out of memory");
            return false;
        }
        if (m_settings.music)
            m_settings.music->copy(m_settings.firstSample + m_audioWritten, count, m_interleaved.data());
        else
            std::fill(m_interleaved.begin(), m_interleaved.end(), 0.0f);
        auto* leftChannel = reinterpret_cast<float*>(m_audioFrame->data[0]);
        auto* rightChannel = reinterpret_cast<float*>(m_audioFrame->data[1]);
        for (int i = 0; i < count; ++i) {
            leftChannel[i] = m_interleaved[size_t(2 * i)];
            rightChannel[i] = m_interleaved[size_t(2 * i + 1)];
        }
        m_audioFrame->nb_samples = count;
        m_audioFrame->pts = m_audioWritten;
        if (!encode(m_audio, m_audioStream, m_audioFrame, error))
            return false;
        m_audioWritten += count;
    }
    return true;
}

bool MediaWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, QString* error)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        *error = avError("encoding failed", result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(codec, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            *error = avError("encoding failed", result);
            return false;
        }
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        result = av_interleaved_write_frame(m_format, m_packet);
        if (result < 0) {
            *error = avError("writing failed", result);
            return false;
        }
    }
}

bool MediaWriter::finish(QString* error)
{
    if (!writeAudioUntil(m_settings.sampleCount, error) || !encode(m_video, m_videoStream, nullptr, error)
        || !encode(m_audio, m_audioStream, nullptr, error))
        return false;
    int result = av_write_trailer(m_format);
    if (result < 0) {
        *error = avError("cannot end the file", result);
        return false;
    }
    result = avio_closep(&m_format->pb);
    if (result < 0) {
        *error = avError("cannot close the file", result);
        return false;
    }
    return true;
}

void MediaWriter::close()
{
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_videoFrames = 0;
    m_audioWritten = 0;
}
