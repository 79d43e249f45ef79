#include "export/media/MediaWriter.h"

#include "export/media/DescriptorIO.h"
#include "export/media/ExportFormats.h"
#include "export/media/FFmpegLog.h"
#include "export/media/MusicTrack.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Music frames resampled at a time.
constexpr int kMusicChunk = 4096;
// The music's channels, and the file's.
constexpr int kChannels = MusicTrack::kChannels;
// Samples a frame for an encoder that takes any number.
constexpr int kAudioFrameSize = 1024;

// "what: the code's meaning", and FFmpeg's own last error line where it
// logged one since the writer's step began.
QString avError(const QString& what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    QString line = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(text));
    const QString said = FFmpegLog::lastError();
    if (!said.isEmpty())
        line += QStringLiteral(" (%1)").arg(said);
    return line;
}

// The sample formats an encoder takes, ended by AV_SAMPLE_FMT_NONE; null when
// it does not say. libavcodec 61.13 (FFmpeg 7.1) asks for them through
// avcodec_get_supported_config and deprecates the codec's own list.
const AVSampleFormat* sampleFormats(const AVCodec* codec)
{
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    const void* formats = nullptr;
    if (avcodec_get_supported_config(nullptr, codec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats, nullptr) < 0)
        return nullptr;
    return static_cast<const AVSampleFormat*>(formats);
#else
    return codec->sample_fmts;
#endif
}

} // namespace

MediaWriter::~MediaWriter()
{
    close();
}

const ExportFormat* MediaWriter::formatFor(const QString& fileName, QString* error)
{
    const ExportFormat* format = exportFormatFor(fileName);
    if (!format) {
        const QString suffix = QFileInfo(fileName).suffix();
        const QString use = QStringLiteral(" (use %1)").arg(exportExtensionList());
        *error = suffix.isEmpty() ? QStringLiteral("no extension to choose the container by") + use
                                  : QStringLiteral("unknown extension .%1").arg(suffix) + use;
    }
    return format;
}

QString MediaWriter::sizeProblem(const ExportFormat& format, const QSize& size)
{
    const QString codec = QLatin1String(format.videoName);
    if (format.evenSize && (size.width() % 2 || size.height() % 2))
        return QStringLiteral("%1 in yuv420p needs an even width and height, not %2x%3")
            .arg(codec)
            .arg(size.width())
            .arg(size.height());
    if (qint64(size.width()) * size.height() > kMaxVideoPixels)
        return QStringLiteral("%1x%2 is more than %3 takes (%4 pixels, such as 8192x4352)")
            .arg(size.width())
            .arg(size.height())
            .arg(codec)
            .arg(kMaxVideoPixels);
    return QString();
}

bool MediaWriter::open(const QString& fileName, int descriptor, const Settings& settings, QString* error)
{
    close();
    // FFmpeg's lines are kept, not printed: a failure gives the last one as
    // its reason, and a success prints nothing of the libraries' chatter.
    FFmpegLog::install();
    FFmpegLog::clear();
    m_settings = settings;
    m_exportFormat = formatFor(fileName, error);
    if (!m_exportFormat)
        return false;
    *error = sizeProblem(*m_exportFormat, settings.size);
    if (!error->isEmpty())
        return false;
    const AVOutputFormat* format = av_guess_format(m_exportFormat->container, nullptr, nullptr);
    if (!format) {
        *error = QStringLiteral("this FFmpeg cannot write %1 files").arg(QLatin1String(m_exportFormat->container));
        return false;
    }
    int result = avformat_alloc_output_context2(&m_format, format, nullptr, DescriptorIO::outputName());
    if (result < 0) {
        *error = avError("cannot set up the container", result);
        return false;
    }
    // No random identifiers (Matroska's segment and track UIDs) and no
    // library versions in the file: the same render gives the same bytes.
    m_format->flags |= AVFMT_FLAG_BITEXACT;
    m_packet = av_packet_alloc();
    if (!m_packet) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    const bool videoOpened = settings.copiedVideo ? openCopiedVideo(error) : openVideo(error);
    if (!videoOpened || (settings.audio && !openAudio(error)) || !openOutput(descriptor, error))
        return false;
    if (!settings.comment.isEmpty())
        av_dict_set(&m_format->metadata, "comment", settings.comment.toUtf8().constData(), 0);

    AVDictionary* options = nullptr;
    if (m_exportFormat->fastStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (result < 0) {
        *error = avError("cannot write the container's header", result);
        return false;
    }
    return true;
}

bool MediaWriter::openOutput(int descriptor, QString* error)
{
    m_descriptor = descriptor;
    m_output = DescriptorIO::open(descriptor, true);
    if (!m_output) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    DescriptorIO::attach(m_format, m_output, &m_descriptor);
    return true;
}

bool MediaWriter::addStream(OutputStream* out, const char* encoder, const char* label, QString* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec) {
        *error = QStringLiteral("this FFmpeg has no %1 encoder (%2)").arg(QLatin1String(label), QLatin1String(encoder));
        return false;
    }
    out->stream = avformat_new_stream(m_format, nullptr);
    out->codec = avcodec_alloc_context3(codec);
    out->frame = av_frame_alloc();
    if (!out->stream || !out->codec || !out->frame) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        out->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return true;
}

bool MediaWriter::openEncoder(OutputStream* out, const char* label, AVDictionary** options, QString* error)
{
    int result = avcodec_open2(out->codec, out->codec->codec, options);
    if (result < 0) {
        *error = avError(QStringLiteral("cannot open the %1 encoder").arg(QLatin1String(label)), result);
        return false;
    }
    result = avcodec_parameters_from_context(out->stream->codecpar, out->codec);
    if (result < 0) {
        *error = avError(QStringLiteral("cannot give the %1 stream its parameters").arg(QLatin1String(label)), result);
        return false;
    }
    out->stream->time_base = out->codec->time_base;
    AVFrame* frame = out->frame;
    if (out->codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        frame->format = out->codec->pix_fmt;
        frame->width = out->codec->width;
        frame->height = out->codec->height;
    } else {
        frame->format = out->codec->sample_fmt;
        frame->nb_samples = out->codec->frame_size > 0 ? out->codec->frame_size : kAudioFrameSize;
        frame->sample_rate = out->codec->sample_rate;
        result = av_channel_layout_copy(&frame->ch_layout, &out->codec->ch_layout);
        if (result < 0) {
            *error = avError(QStringLiteral("cannot give the %1 frames their channels").arg(QLatin1String(label)),
                             result);
            return false;
        }
    }
    result = av_frame_get_buffer(frame, 0);
    if (result < 0) {
        *error = avError(QStringLiteral("cannot make the %1 frames").arg(QLatin1String(label)), result);
        return false;
    }
    return true;
}

bool MediaWriter::openVideo(QString* error)
{
    const char* label = m_exportFormat->videoName;
    if (!addStream(&m_video, m_exportFormat->videoEncoder, label, error))
        return false;
    AVCodecContext* video = m_video.codec;
    const int fps = m_settings.fps;
    video->width = m_settings.size.width();
    video->height = m_settings.size.height();
    video->time_base = AVRational{1, fps};
    video->framerate = AVRational{fps, 1};
    video->gop_size = 2 * fps;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    // The conversion below uses BT.709 into the limited range: say so.
    video->colorspace = AVCOL_SPC_BT709;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
    video->color_range = AVCOL_RANGE_MPEG;
    AVDictionary* options = nullptr;
    const std::string encoder = video->codec->name;
    if (encoder == "libx264") {
        // The fastest preset: about 10 ms of CPU a 720p frame against 35 ms
        // for veryfast, so encoding fits beside the software renderer on two
        // cores. CRF 20 keeps the noise overlay and hard edges clean.
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "20", 0);
        video->thread_count = kEncoderThreads;
    } else if (encoder == "libvpx-vp9") {
        // Tuned for speed as the H.264 road is: the real-time deadline at a
        // high speed setting, rows encoded in parallel, no look-ahead, and a
        // constant quality (no target bit rate).
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "lag-in-frames", "0", 0);
        av_dict_set(&options, "crf", "30", 0);
        av_dict_set(&options, "b", "0", 0);
        video->thread_count = kEncoderThreads;
    }
    const bool opened = openEncoder(&m_video, label, &options, error);
    av_dict_free(&options);
    if (!opened)
        return false;
    m_video.stream->avg_frame_rate = video->framerate;

    m_lent = av_frame_alloc();
    if (!m_lent) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_converter.setSize(video->width, video->height);
    if (!qEnvironmentVariableIsSet("KALMORIX_EXPORT_SWSCALE"))
        return true;
    // The frames are 0xAARRGGBB words in this machine's byte order (RGB32:
    // FFmpeg's BGRA on a little-endian machine, ARGB on a big-endian one).
    m_scaler = sws_getContext(video->width, video->height, AV_PIX_FMT_RGB32, video->width, video->height,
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

bool MediaWriter::openCopiedVideo(QString* error)
{
    m_video.stream = avformat_new_stream(m_format, nullptr);
    if (!m_video.stream) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    const int result = avcodec_parameters_copy(m_video.stream->codecpar, m_settings.copiedVideo);
    if (result < 0) {
        *error = avError("cannot give the video stream its parameters", result);
        return false;
    }
    // The part's container named the codec its own way; this one names it anew.
    m_video.stream->codecpar->codec_tag = 0;
    m_video.stream->time_base = AVRational{1, m_settings.fps};
    m_video.stream->avg_frame_rate = AVRational{m_settings.fps, 1};
    return true;
}

bool MediaWriter::openAudio(QString* error)
{
    const char* label = m_exportFormat->audioName;
    if (!addStream(&m_audio, m_exportFormat->audioEncoder, label, error))
        return false;
    AVCodecContext* audio = m_audio.codec;
    // Floats when the encoder takes them (AAC planar, Opus interleaved).
    const AVSampleFormat* formats = sampleFormats(audio->codec);
    AVSampleFormat sampleFormat = formats ? formats[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* each = formats; each && *each != AV_SAMPLE_FMT_NONE; ++each) {
        if (*each == AV_SAMPLE_FMT_FLTP || *each == AV_SAMPLE_FMT_FLT) {
            sampleFormat = *each;
            break;
        }
    }
    audio->sample_fmt = sampleFormat;
    audio->sample_rate = m_exportFormat->audioRate;
    av_channel_layout_default(&audio->ch_layout, kChannels);
    audio->bit_rate = std::string(audio->codec->name) == "libopus" ? 128000 : 192000;
    audio->time_base = AVRational{1, audio->sample_rate};
    if (!openEncoder(&m_audio, label, nullptr, error))
        return false;

    // The music is interleaved float at its own rate.
    AVChannelLayout music = {};
    av_channel_layout_default(&music, kChannels);
    int result = swr_alloc_set_opts2(&m_resampler, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &music,
                                     AV_SAMPLE_FMT_FLT, MusicTrack::kRate, 0, nullptr);
    if (result >= 0)
        result = swr_init(m_resampler);
    if (result < 0) {
        *error = avError("cannot set up the audio conversion", result);
        return false;
    }
    m_pending = av_audio_fifo_alloc(audio->sample_fmt, kChannels, 2 * kMusicChunk);
    if (!m_pending) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_interleaved.resize(size_t(kMusicChunk) * kChannels);
    // A chunk's worth of converted samples, and the resampler's own delay.
    conversionPlanes(swr_get_out_samples(m_resampler, kMusicChunk));
    return true;
}

uint8_t** MediaWriter::conversionPlanes(int room)
{
    const bool planar = av_sample_fmt_is_planar(m_audio.codec->sample_fmt) != 0;
    const size_t planeBytes = size_t(std::max(room, 1)) * size_t(av_get_bytes_per_sample(m_audio.codec->sample_fmt))
        * (planar ? 1 : kChannels);
    for (int plane = 0; plane < (planar ? kChannels : 1); ++plane) {
        if (m_converted[plane].size() < planeBytes)
            m_converted[plane].resize(planeBytes);
        m_convertedPlanes[plane] = m_converted[plane].data();
    }
    return m_convertedPlanes;
}

bool MediaWriter::encodeVideo(AVFrame* frame, QString* error)
{
    frame->pts = m_video.written;
    if (!encode(&m_video, frame, error))
        return false;
    ++m_video.written;
    return writeAudioForPicture(error);
}

bool MediaWriter::writeVideoFrame(const unsigned char* bgra, QString* error)
{
    FFmpegLog::clear();
    AVFrame* frame = m_video.frame;
    const int writable = av_frame_make_writable(frame);
    if (writable < 0) {
        *error = avError("cannot make the video frames", writable);
        return false;
    }
    if (m_scaler) {
        // OpenGL's rows run bottom-up: start at the last row with a negative stride.
        const int stride = frame->width * 4;
        const uint8_t* source[1] = {bgra + size_t(frame->height - 1) * size_t(stride)};
        const int sourceStride[1] = {-stride};
        const int rows = sws_scale(m_scaler, source, sourceStride, 0, frame->height, frame->data, frame->linesize);
        if (rows < 0) {
            *error = avError("the RGB to yuv420p conversion failed", rows);
            return false;
        }
    } else {
        m_converter.convert(bgra, frame->data, frame->linesize);
    }
    return encodeVideo(frame, error);
}

namespace {

// A lent plane's last reference in FFmpeg is gone.
void giveBackPlane(void* opaque, uint8_t*)
{
    --*static_cast<int*>(opaque);
}

} // namespace

bool MediaWriter::writeVideoFrame(const uint8_t* const planes[3], const int strides[3], QString* error)
{
    // The planes are lent to the encoder rather than copied (it copies them
    // into its own frames as it takes them), and counted back.
    FFmpegLog::clear();
    AVFrame* frame = m_lent;
    frame->format = m_video.codec->pix_fmt;
    frame->width = m_video.codec->width;
    frame->height = m_video.codec->height;
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? frame->height : frame->height / 2;
        frame->buf[plane] = av_buffer_create(const_cast<uint8_t*>(planes[plane]), size_t(strides[plane]) * size_t(rows),
                                             giveBackPlane, &m_lentPlanes, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[plane]) {
            av_frame_unref(frame);
            *error = QStringLiteral("out of memory");
            return false;
        }
        ++m_lentPlanes;
        frame->data[plane] = const_cast<uint8_t*>(planes[plane]);
        frame->linesize[plane] = strides[plane];
    }
    const bool written = encodeVideo(frame, error);
    av_frame_unref(frame);
    if (m_lentPlanes != 0) {
        // Its memory is about to be drawn into again.
        *error = QStringLiteral("the %1 encoder kept a picture it was lent")
                     .arg(QLatin1String(m_exportFormat->videoName));
        return false;
    }
    return written;
}

bool MediaWriter::writeVideoPacket(AVPacket* packet, AVRational timeBase, int64_t firstFrame, QString* error)
{
    FFmpegLog::clear();
    // On the file's grid of frames first, then into the stream's time base,
    // which the muxer may have chosen for itself.
    const AVRational frames{1, m_settings.fps};
    const AVRational stream = m_video.stream->time_base;
    packet->pts = av_rescale_q(av_rescale_q(packet->pts, timeBase, frames) + firstFrame, frames, stream);
    // A part's frames come in the order they are shown (PartJoiner checks
    // it), so one without a decoding time (Matroska keeps none) is decoded
    // when it is shown; left unset, the muxer guesses and warns.
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts = av_rescale_q(av_rescale_q(packet->dts, timeBase, frames) + firstFrame, frames, stream);
    else
        packet->dts = packet->pts;
    packet->duration = av_rescale_q(1, frames, stream);
    packet->stream_index = m_video.stream->index;
    packet->pos = -1;
    const int result = av_interleaved_write_frame(m_format, packet);
    if (result < 0) {
        *error = avError("writing failed", result);
        return false;
    }
    ++m_video.written;
    return writeAudioForPicture(error);
}

bool MediaWriter::writeAudioForPicture(QString* error)
{
    if (!m_settings.audio)
        return true;
    // Sound up to the end of this picture, so the two streams stay level.
    const int64_t until = int64_t(std::llround(double(m_video.written) * MusicTrack::kRate / m_settings.fps));
    return writeAudioUntil(std::min(until, m_settings.sampleCount), error);
}

bool MediaWriter::writeAudioUntil(int64_t sample, QString* error)
{
    while (m_musicTaken < sample) {
        const int count = int(std::min<int64_t>(kMusicChunk, sample - m_musicTaken));
        if (m_settings.music)
            m_settings.music->copy(m_settings.firstSample + m_musicTaken, count, m_interleaved.data());
        else
            std::fill(m_interleaved.begin(), m_interleaved.end(), 0.0f);
        const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(m_interleaved.data())};
        if (!resample(input, count, error))
            return false;
        m_musicTaken += count;
    }
    return encodeAudio(false, error);
}

bool MediaWriter::resample(const uint8_t** input, int count, QString* error)
{
    const int room = swr_get_out_samples(m_resampler, count);
    if (room < 0) {
        *error = avError("the audio conversion failed", room);
        return false;
    }
    // Nothing held back at the end.
    if (room == 0 && !input)
        return true;
    uint8_t** planes = conversionPlanes(room);
    const int got = swr_convert(m_resampler, planes, room, input, count);
    if (got < 0) {
        *error = avError("the audio conversion failed", got);
        return false;
    }
    const int kept = got > 0 ? av_audio_fifo_write(m_pending, reinterpret_cast<void**>(planes), got) : 0;
    if (kept < got) {
        *error = avError("cannot hold the converted audio", kept < 0 ? kept : AVERROR(ENOMEM));
        return false;
    }
    return true;
}

bool MediaWriter::encodeAudio(bool last, QString* error)
{
    AVFrame* frame = m_audio.frame;
    const int frameSize = m_audio.codec->frame_size > 0 ? m_audio.codec->frame_size : kAudioFrameSize;
    // Whole encoder frames only, but for the very last one.
    while (av_audio_fifo_size(m_pending) >= frameSize || (last && av_audio_fifo_size(m_pending) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_pending));
        int result = av_frame_make_writable(frame);
        if (result < 0) {
            *error = avError("cannot make the audio frames", result);
            return false;
        }
        frame->nb_samples = frameSize;
        result = av_audio_fifo_read(m_pending, reinterpret_cast<void**>(frame->data), count);
        if (result < count) {
            *error = avError("cannot take the converted audio", result < 0 ? result : AVERROR_BUG);
            return false;
        }
        frame->nb_samples = count;
        frame->pts = m_audio.written;
        if (!encode(&m_audio, frame, error))
            return false;
        m_audio.written += count;
    }
    return true;
}

bool MediaWriter::encode(OutputStream* out, AVFrame* frame, QString* error)
{
    int result = avcodec_send_frame(out->codec, frame);
    if (result < 0) {
        *error = avError("encoding failed", result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(out->codec, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            *error = avError("encoding failed", result);
            return false;
        }
        av_packet_rescale_ts(m_packet, out->codec->time_base, out->stream->time_base);
        m_packet->stream_index = out->stream->index;
        result = av_interleaved_write_frame(m_format, m_packet);
        if (result < 0) {
            *error = avError("writing failed", result);
            return false;
        }
    }
}

bool MediaWriter::finish(QString* error)
{
    FFmpegLog::clear();
    const bool audio = m_settings.audio;
    if (audio && (!writeAudioUntil(m_settings.sampleCount, error) || !resample(nullptr, 0, error)))
        return false;
    if (audio && !encodeAudio(true, error))
        return false;
    // Copied packets leave no encoder to flush.
    if (m_video.codec && !encode(&m_video, nullptr, error))
        return false;
    if (audio && !encode(&m_audio, nullptr, error))
        return false;
    int result = av_write_trailer(m_format);
    if (result < 0) {
        *error = avError("cannot end the file", result);
        return false;
    }
    avio_flush(m_output);
    if (m_output->error < 0) {
        *error = avError("writing failed", m_output->error);
        return false;
    }
    return true;
}

void MediaWriter::close()
{
    // A file given up on leaves frames in the sound encoder, which it warns
    // about when freed, after the export has said why it stopped: drained
    // here, it has nothing to say. After finish() it is already drained.
    if (m_audio.codec && avcodec_is_open(m_audio.codec) && avcodec_send_frame(m_audio.codec, nullptr) >= 0) {
        AVPacket* dropped = av_packet_alloc();
        while (dropped && avcodec_receive_packet(m_audio.codec, dropped) >= 0)
            av_packet_unref(dropped);
        av_packet_free(&dropped);
    }
    if (m_format)
        m_format->pb = nullptr;
    avformat_free_context(m_format);
    m_format = nullptr;
    DescriptorIO::free(&m_output);
    m_descriptor = -1;
    av_packet_free(&m_packet);
    av_frame_free(&m_lent);
    for (OutputStream* out : {&m_video, &m_audio}) {
        avcodec_free_context(&out->codec);
        av_frame_free(&out->frame);
        *out = OutputStream();
    }
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    if (m_pending)
        av_audio_fifo_free(m_pending);
    m_pending = nullptr;
    m_exportFormat = nullptr;
    m_musicTaken = 0;
}
