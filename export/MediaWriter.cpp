/*
 * Encodes rendered pictures and music into one container with FFmpeg and sends the bytes through
 * callbacks to a descriptor that the caller owns. open() sets up the encoders, attaches the output
 * and writes the header. Each writeVideoFrame() call then encodes one picture and pulls the sound
 * along: music passes through the resampler into a FIFO, and from there to the encoder in whole
 * frames. finish() must come last after a successful run, since it drains the resampler, the FIFO
 * and both encoders before the trailer. Three running counters supply the timestamps and the music
 * position, and close() resets them together with everything open() built.
 */
#include "export/MediaWriter.h"

#include "export/ExportFormats.h"
#include "export/MusicTrack.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name FFmpeg knows the output by. Only a second look at the same file,
// for reading (the MP4 muxer's fast start), is ever opened by this name, and
// only through openForReading below.
const char kOutputName[] = "kalmorix-output";
// 65536 bytes, used for the writer's buffer and for each reader's.
constexpr int kIoBufferSize = 1 << 16;
// Music frames resampled at a time.
constexpr int kMusicChunk = 4096;

// av_strerror fills in a generic text even for a code it does not know, so its result needs no
// check.
QString avError(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(text));
}

// Where a context on the descriptor is: the writer uses the descriptor's own
// offset; a reader keeps its own and reads with pread.
struct FileCursor
{
    // Borrowed: freeing the context deletes this struct but leaves the descriptor open.
    int descriptor = -1;
    // Moved by the reading callbacks; the writing ones leave it at 0.
    int64_t position = 0;
};

// Gives the size in bytes, or a negative AVERROR code that callers can pass straight on to
// libavformat.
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

// write() may take fewer bytes than asked, so this repeats until all are out. Of 65536 bytes, if
// the first call takes 40000, the next starts at data + 40000 with 25536 left. A failure after a
// partial write returns the error, not the count.
int writeToFile(void* opaque, WrittenBytes data, int size)
{
    const int descriptor = static_cast<FileCursor*>(opaque)->descriptor;
    int done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, size_t(size - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno and would repeat forever, so it counts as an I/O error.
        if (written <= 0)
            return written < 0 ? AVERROR(errno) : AVERROR(EIO);
        done += int(written);
    }
    return done;
}

// Moves the descriptor's own offset, which is where the next writeToFile continues.
int64_t seekWriter(void* opaque, int64_t offset, int whence)
{
    const int descriptor = static_cast<FileCursor*>(opaque)->descriptor;
    // A size query must leave the offset alone, so it is answered before lseek.
    if (whence & AVSEEK_SIZE)
        return fileSize(descriptor);
    // AVSEEK_FORCE is FFmpeg's own flag and lseek would not know it, so it is masked out.
    const off_t position = ::lseek(descriptor, off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : int64_t(position);
}

// pread leaves the descriptor's offset untouched, so this reader and the writer can take turns on
// one descriptor during the fast start. A short read is fine, because the cursor advances by what
// arrived and libavformat asks again.
int readFromFile(void* opaque, uint8_t* data, int size)
{
    auto* cursor = static_cast<FileCursor*>(opaque);
    for (;;) {
        const ssize_t got = ::pread(cursor->descriptor, data, size_t(size), off_t(cursor->position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        // libavformat expects the end of the file as AVERROR_EOF, not as a count of 0.
        if (got == 0)
            return AVERROR_EOF;
        cursor->position += got;
        return int(got);
    }
}

// Changes just the cursor, with no system seek. A position past the end is accepted here and shows
// up as end of file at the next read.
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
        // A failed size lookup matters for this case and the size query; the other seeks ignore
        // it. In a file of 1000 bytes, an offset of -100 leads to position 900.
        if (size < 0)
            return size;
        cursor->position = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return cursor->position;
}

// The sample formats an encoder takes, ended by AV_SAMPLE_FMT_NONE; null when
// it does not say. libavcodec 61.13 (FFmpeg 7.1) asks for them through
// avcodec_get_supported_config and deprecates the codec's own list.
const AVSampleFormat* sampleFormats(const AVCodec* codec)
{
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
    // No count is requested, since the list carries its own terminator. It belongs to libavcodec
    // and must not be freed.
    const void* formats = nullptr;
    if (avcodec_get_supported_config(nullptr, codec, AV_CODEC_CONFIG_SAMPLE_FORMAT, 0, &formats, nullptr) < 0)
        return nullptr;
    return static_cast<const AVSampleFormat*>(formats);
#else
    return codec->sample_fmts;
#endif
}

// On success the context holds both the buffer and the cursor, and freeContext must release all
// three. On failure nothing is left allocated and the result is null.
AVIOContext* contextOn(int descriptor, bool writing)
{
    // The buffer has to come from av_malloc, because libavformat may free or replace it itself.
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

// Releases what contextOn allocated and nulls the caller's pointer, so a second call does nothing.
// It does not flush: bytes still in a writer's buffer are lost unless avio_flush ran before.
void freeContext(AVIOContext** context)
{
    if (!*context)
        return;
    delete static_cast<FileCursor*>((*context)->opaque);
    // The buffer is taken from the context because libavformat may have swapped it for another
    // since contextOn.
    av_freep(&(*context)->buffer);
    avio_context_free(context);
}

// The muxer asks to open a file only for the fast start's second pass, which
// reads back what it wrote. Anything else is refused: no name ever reaches a
// protocol.
int openForReading(AVFormatContext* format, AVIOContext** context, const char* url, int flags, AVDictionary**)
{
    // The opaque pointer is the address of m_descriptor, set in openOutput.
    const int descriptor = *static_cast<int*>(format->opaque);
    if (std::strcmp(url, kOutputName) != 0 || (flags & AVIO_FLAG_WRITE) || descriptor < 0)
        return AVERROR(EPERM);
    *context = contextOn(descriptor, false);
    return *context ? 0 : AVERROR(ENOMEM);
}

// Frees the reader and its cursor but keeps the descriptor open, as the muxer is still writing
// through it.
int closeReader(AVFormatContext*, AVIOContext* context)
{
    freeContext(&context);
    return 0;
}

} // namespace

// Releases resources without completing the file: if finish() did not run, there is no trailer.
MediaWriter::~MediaWriter()
{
    close();
}

// Sets *error just when it returns null. A name such as "clip" has an empty suffix and gets its
// own message.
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

// yuv420p stores one colour sample for each 2x2 block of pixels, so 1281x720 would leave a half
// block at the edge.
QString MediaWriter::sizeProblem(const ExportFormat& format, const QSize& size)
{
    const QString codec = QLatin1String(format.videoName);
    if (format.evenSize && (size.width() % 2 || size.height() % 2))
        return QStringLiteral("%1 in yuv420p needs an even width and height, not %2x%3")
            .arg(codec)
            .arg(size.width())
            .arg(size.height());
    // The product is taken in 64 bits: 65536x65536 would overflow an int and could slip under the
    // limit.
    if (qint64(size.width()) * size.height() > kMaxVideoPixels)
        return QStringLiteral("%1x%2 is more than %3 takes (%4 pixels, such as 8192x4352)")
            .arg(size.width())
            .arg(size.height())
            .arg(codec)
            .arg(kMaxVideoPixels);
    return QString();
}

// A false result can leave some parts allocated; the next open() or the destructor releases them.
// The descriptor stays the caller's to close in either case.
bool MediaWriter::open(const QString& fileName, int descriptor, const Settings& settings, QString* error)
{
    // Lets one object be used again, with the counters back at 0.
    close();
    // Faults come back as one line of ours; the libraries' own chatter
    // (x264's statistics, say) would only clutter standard error.
    av_log_set_level(AV_LOG_QUIET);
    m_settings = settings;
    m_exportFormat = formatFor(fileName, error);
    if (!m_exportFormat)
        return false;
    *error = sizeProblem(*m_exportFormat, settings.size);
    if (!error->isEmpty())
        return false;
    // Looked up by the container's name from the format table, so FFmpeg does not guess from the
    // file name.
    const AVOutputFormat* format = av_guess_format(m_exportFormat->container, nullptr, nullptr);
    if (!format) {
        *error = QStringLiteral("this FFmpeg cannot write %1 files").arg(QLatin1String(m_exportFormat->container));
        return false;
    }
    // The name is just a label here and opens nothing; openForReading later compares against it.
    int result = avformat_alloc_output_context2(&m_format, format, nullptr, kOutputName);
    if (result < 0) {
        *error = avError("cannot set up the container", result);
        return false;
    }
    m_packet = av_packet_alloc();
    // The order gives the video stream index 0 and the audio stream index 1. The output is
    // attached last, so a missing encoder is reported before a byte reaches the file.
    if (!m_packet || !openVideo(error) || !openAudio(error) || !openOutput(descriptor, error))
        return false;

    // Fast start moves the MP4 index to the front in a second pass when the trailer is written.
    // That pass reads the file back, which is why the descriptor must be readable too.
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
    // Kept in a member because the format context stores its address, which must stay valid until
    // close().
    m_descriptor = descriptor;
    m_output = contextOn(descriptor, true);
    if (!m_output) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_format->pb = m_output;
    // Tells libavformat that pb was supplied from outside, so it does not close it.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->opaque = &m_descriptor;
    m_format->io_open = openForReading;
    m_format->io_close2 = closeReader;
    return true;
}

bool MediaWriter::openVideo(QString* error)
{
    const QString name = QLatin1String(m_exportFormat->videoName);
    const AVCodec* codec = avcodec_find_encoder_by_name(m_exportFormat->videoEncoder);
    if (!codec) {
        *error = QStringLiteral("this FFmpeg has no %1 encoder (%2)")
                     .arg(name, QLatin1String(m_exportFormat->videoEncoder));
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
    // One tick is one picture, so the frame number serves as the timestamp: at 60 fps, frame 90 is
    // shown at 1.5 s.
    m_video->time_base = AVRational{1, fps};
    m_video->framerate = AVRational{fps, 1};
    // At most two seconds between key frames, 120 pictures at 60 fps, which bounds how far a
    // player must decode after a seek.
    m_video->gop_size = 2 * fps;
    m_video->pix_fmt = AV_PIX_FMT_YUV420P;
    // The conversion below uses BT.709 into the limited range: say so.
    m_video->colorspace = AVCOL_SPC_BT709;
    m_video->color_primaries = AVCOL_PRI_BT709;
    m_video->color_trc = AVCOL_TRC_BT709;
    m_video->color_range = AVCOL_RANGE_MPEG;
    // Some containers, MP4 among them, keep the codec's setup data in their header instead of the
    // stream. The flag must be set before avcodec_open2 to take effect.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::string(codec->name) == "libx264") {
        // The fastest preset: about 10 ms of CPU a 720p frame against 35 ms
        // for veryfast, so encoding fits beside the software renderer on two
        // cores. CRF 20 keeps the noise overlay and hard edges clean.
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "crf", "20", 0);
    } else if (std::string(codec->name) == "libvpx-vp9") {
        // Tuned for speed as the H.264 road is: the real-time deadline at a
        // high speed setting, rows encoded in parallel, no look-ahead, and a
        // constant quality (no target bit rate).
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "lag-in-frames", "0", 0);
        av_dict_set(&options, "crf", "30", 0);
        av_dict_set(&options, "b", "0", 0);
        m_video->thread_count = 2;
    }
    const int result = avcodec_open2(m_video, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        *error = avError(qPrintable(QStringLiteral("cannot open the %1 encoder").arg(name)), result);
        return false;
    }
    // Copied after opening, because the encoder's setup data exists only from then on.
    avcodec_parameters_from_context(m_videoStream->codecpar, m_video);
    // A wish, not a promise: avformat_write_header may choose another time base, so encode()
    // rescales each packet.
    m_videoStream->time_base = m_video->time_base;
    m_videoStream->avg_frame_rate = m_video->framerate;

    m_videoFrame->format = m_video->pix_fmt;
    m_videoFrame->width = m_video->width;
    m_videoFrame->height = m_video->height;
    if (av_frame_get_buffer(m_videoFrame, 0) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_converter.setSize(m_video->width, m_video->height);
    // Being set is what counts, even to an empty value. Otherwise m_scaler stays null, and
    // writeVideoFrame chooses the conversion by that.
    if (!qEnvironmentVariableIsSet("KALMORIX_EXPORT_SWSCALE"))
        return true;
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
    const QString name = QLatin1String(m_exportFormat->audioName);
    const AVCodec* codec = avcodec_find_encoder_by_name(m_exportFormat->audioEncoder);
    if (!codec) {
        *error = QStringLiteral("this FFmpeg has no %1 encoder (%2)")
                     .arg(name, QLatin1String(m_exportFormat->audioEncoder));
        return false;
    }
    m_audioStream = avformat_new_stream(m_format, nullptr);
    m_audio = avcodec_alloc_context3(codec);
    m_audioFrame = av_frame_alloc();
    if (!m_audioStream || !m_audio || !m_audioFrame) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    // Floats when the encoder takes them (AAC planar, Opus interleaved).
    const AVSampleFormat* formats = sampleFormats(codec);
    // The fallback when the list has no float format: its first entry, or planar float if the
    // encoder gives no list.
    AVSampleFormat sampleFormat = formats ? formats[0] : AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* each = formats; each && *each != AV_SAMPLE_FMT_NONE; ++each) {
        if (*each == AV_SAMPLE_FMT_FLTP || *each == AV_SAMPLE_FMT_FLT) {
            sampleFormat = *each;
            break;
        }
    }
    m_audio->sample_fmt = sampleFormat;
    m_audio->sample_rate = m_exportFormat->audioRate;
    av_channel_layout_default(&m_audio->ch_layout, 2);
    m_audio->bit_rate = std::string(codec->name) == "libopus" ? 128000 : 192000;
    // Timestamps count samples: at a rate of 48000, a value of 96000 is 2 s.
    m_audio->time_base = AVRational{1, m_audio->sample_rate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(m_audio, codec, nullptr);
    if (result < 0) {
        *error = avError(qPrintable(QStringLiteral("cannot open the %1 encoder").arg(name)), result);
        return false;
    }
    avcodec_parameters_from_context(m_audioStream->codecpar, m_audio);
    m_audioStream->time_base = m_audio->time_base;

    // A frame_size of 0 means the encoder takes any number of samples, so 1024 is used.
    // encodeAudio repeats this choice and must agree with it, as the frame's buffer is allocated
    // for this many.
    const int frameSize = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    m_audioFrame->format = m_audio->sample_fmt;
    m_audioFrame->nb_samples = frameSize;
    m_audioFrame->sample_rate = m_audio->sample_rate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout);
    if (av_frame_get_buffer(m_audioFrame, 0) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }

    // The music is interleaved float at its own rate.
    AVChannelLayout stereo = {};
    av_channel_layout_default(&stereo, 2);
    result = swr_alloc_set_opts2(&m_resampler, &m_audio->ch_layout, m_audio->sample_fmt, m_audio->sample_rate,
                                 &stereo, AV_SAMPLE_FMT_FLT, MusicTrack::kRate, 0, nullptr);
    if (result >= 0)
        result = swr_init(m_resampler);
    if (result < 0) {
        *error = avError("cannot set up the audio conversion", result);
        return false;
    }
    // Starts with room for 8192 samples per channel and grows by itself when a write needs more.
    m_pending = av_audio_fifo_alloc(m_audio->sample_fmt, 2, 2 * kMusicChunk);
    if (!m_pending) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    m_interleaved.resize(size_t(kMusicChunk) * 2);
    return true;
}

// Expects width * 4 bytes per row without padding. The picture is encoded first and the matching
// sound follows.
bool MediaWriter::writeVideoFrame(const unsigned char* bgra, QString* error)
{
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a new one in that case instead of overwriting it.
    if (av_frame_make_writable(m_videoFrame) < 0) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    if (m_scaler) {
        // OpenGL's rows run bottom-up: start at the last row with a negative stride.
        const int stride = m_video->width * 4;
        // For 1280x720 the stride is 5120 bytes, so the start is 719 * 5120 = 3681280 bytes in.
        const uint8_t* source[1] = {bgra + size_t(m_video->height - 1) * size_t(stride)};
        const int sourceStride[1] = {-stride};
        sws_scale(m_scaler, source, sourceStride, 0, m_video->height, m_videoFrame->data, m_videoFrame->linesize);
    } else {
        m_converter.convert(bgra, m_videoFrame->data, m_videoFrame->linesize);
    }
    m_videoFrame->pts = m_videoFrames;
    if (!encode(m_video, m_videoStream, m_videoFrame, error))
        return false;
    // Counted before the sound is worked out, so the target below is this picture's end, not its
    // start. It is computed from the total, so rounding errors do not add up over a long export.
    ++m_videoFrames;
    // Sound up to the end of this picture, so the two streams stay level.
    const int64_t until = int64_t(std::llround(double(m_videoFrames) * MusicTrack::kRate / m_settings.fps));
    return writeAudioUntil(std::min(until, m_settings.sampleCount), error);
}

// `sample` is an exclusive end, counted in music frames from the start of the export. If it is
// already reached, the loop is skipped.
bool MediaWriter::writeAudioUntil(int64_t sample, QString* error)
{
    // Music frames into the encoder's rate and format, then whole encoder
    // frames out.
    std::vector<uint8_t> converted[2];
    while (m_musicTaken < sample) {
        // With 10000 frames to go, the rounds take 4096, 4096 and 1808.
        const int count = int(std::min<int64_t>(kMusicChunk, sample - m_musicTaken));
        if (m_settings.music)
            m_settings.music->copy(m_settings.firstSample + m_musicTaken, count, m_interleaved.data());
        else
            std::fill(m_interleaved.begin(), m_interleaved.end(), 0.0f);
        // An upper bound that includes what the resampler holds from earlier rounds; negative on
        // an error, hence the max below.
        const int room = swr_get_out_samples(m_resampler, count);
        const bool planar = av_sample_fmt_is_planar(m_audio->sample_fmt) != 0;
        // 1000 float samples need two planes of 4000 bytes when planar, or one of 8000 when
        // interleaved.
        const size_t planeBytes
            = size_t(std::max(room, 0)) * size_t(av_get_bytes_per_sample(m_audio->sample_fmt)) * (planar ? 1 : 2);
        uint8_t* planes[2] = {};
        for (int plane = 0; plane < (planar ? 2 : 1); ++plane) {
            // At least one byte, so that data() gives a usable pointer even when no output is
            // expected.
            converted[plane].resize(std::max<size_t>(planeBytes, 1));
            planes[plane] = converted[plane].data();
        }
        const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(m_interleaved.data())};
        // May yield fewer samples than the room, even none, since the resampler keeps some back
        // for its filter.
        const int got = swr_convert(m_resampler, planes, room, input, count);
        if (got < 0 || av_audio_fifo_write(m_pending, reinterpret_cast<void**>(planes), got) < got) {
            *error = QStringLiteral("the audio conversion failed");
            return false;
        }
        // Advances by the input taken, not by `got`: this counter runs at the music's rate,
        // m_audioWritten at the encoder's.
        m_musicTaken += count;
    }
    return encodeAudio(false, error);
}

// What does not fill a frame waits in the FIFO for the next call. With frames of 1024 and 2500
// samples waiting, two frames go out and 452 stay; `last` sends those as a short frame.
bool MediaWriter::encodeAudio(bool last, QString* error)
{
    const int frameSize = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    // Whole encoder frames only, but for the very last one.
    while (av_audio_fifo_size(m_pending) >= frameSize || (last && av_audio_fifo_size(m_pending) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_pending));
        if (av_frame_make_writable(m_audioFrame) < 0) {
            *error = QStringLiteral("out of memory");
            return false;
        }
        m_audioFrame->nb_samples = frameSize;
        if (av_audio_fifo_read(m_pending, reinterpret_cast<void**>(m_audioFrame->data), count) < count) {
            *error = QStringLiteral("the audio conversion failed");
            return false;
        }
        // Tells the encoder how many samples are real, 452 in the short last frame of that
        // example.
        m_audioFrame->nb_samples = count;
        m_audioFrame->pts = m_audioWritten;
        if (!encode(m_audio, m_audioStream, m_audioFrame, error))
            return false;
        m_audioWritten += count;
    }
    return true;
}

// One frame in may give no packet, one or several, so packets are fetched until the encoder has no
// more. A null frame starts the flush, after which the encoder accepts no further frames.
bool MediaWriter::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, QString* error)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) {
        *error = avError("encoding failed", result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(codec, m_packet);
        // Both are normal ends: EAGAIN asks for more input, EOF says the flush is complete.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0) {
            *error = avError("encoding failed", result);
            return false;
        }
        // From encoder ticks to the stream's: if the muxer settled on 1/15360, picture 90 at 1/60
        // becomes 23040.
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        // Takes over the packet's data and leaves m_packet blank, so both encoders can share it.
        // Packets may be held back until the two streams can be put in order.
        result = av_interleaved_write_frame(m_format, m_packet);
        if (result < 0) {
            *error = avError("writing failed", result);
            return false;
        }
    }
}

// To be called once, after the last picture. The music's rest comes first, so sound longer than
// the pictures is still written in full.
bool MediaWriter::finish(QString* error)
{
    if (!writeAudioUntil(m_settings.sampleCount, error))
        return false;
    // What the resampler still holds.
    const int room = swr_get_out_samples(m_resampler, 0);
    if (room > 0) {
        const bool planar = av_sample_fmt_is_planar(m_audio->sample_fmt) != 0;
        std::vector<uint8_t> converted[2];
        uint8_t* planes[2] = {};
        for (int plane = 0; plane < (planar ? 2 : 1); ++plane) {
            converted[plane].resize(size_t(room) * size_t(av_get_bytes_per_sample(m_audio->sample_fmt)) * (planar ? 1 : 2));
            planes[plane] = converted[plane].data();
        }
        // Null input with a count of 0 makes the resampler give up the samples it held back.
        const int got = swr_convert(m_resampler, planes, room, nullptr, 0);
        if (got > 0)
            av_audio_fifo_write(m_pending, reinterpret_cast<void**>(planes), got);
    }
    // The short last audio frame has to be encoded before the null frames, which close each
    // encoder to input.
    if (!encodeAudio(true, error) || !encode(m_video, m_videoStream, nullptr, error)
        || !encode(m_audio, m_audioStream, nullptr, error))
        return false;
    // Also writes packets still held for ordering, and runs the fast start's second pass.
    int result = av_write_trailer(m_format);
    if (result < 0) {
        *error = avError("cannot end the file", result);
        return false;
    }
    // The last bytes may still sit in the buffer, so a full disk can first show here. The context
    // remembers a failed write in its error field, hence the check after the flush.
    avio_flush(m_output);
    if (m_output->error < 0) {
        *error = avError("writing failed", m_output->error);
        return false;
    }
    return true;
}

// Works on a partly opened writer as well, since each release accepts a pointer that is still
// null.
void MediaWriter::close()
{
    // Detached first, because the output context is released separately below.
    if (m_format)
        m_format->pb = nullptr;
    // Frees the streams too, so their pointers are merely cleared further down.
    avformat_free_context(m_format);
    m_format = nullptr;
    freeContext(&m_output);
    m_descriptor = -1;
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    if (m_pending)
        av_audio_fifo_free(m_pending);
    m_pending = nullptr;
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_exportFormat = nullptr;
    m_videoFrames = 0;
    m_musicTaken = 0;
    m_audioWritten = 0;
}
