/*
 * Opens a video file through its own descriptor, picks one picture stream and hands out that
 * stream's packets one at a time, moved so that the first starts at 0. The stream's parameters,
 * its time base and the packets can be asked for only after open() has succeeded. A failed open()
 * may leave some resources held; close(), which the next open() and the destructor call, releases
 * them.
 */
#include "export/media/PartReader.h"

#include "export/media/DescriptorIO.h"
#include "export/media/FFmpegLog.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The demuxers of the containers in ExportFormats.h; nothing else is probed.
const char kDemuxers[] = "mov,mp4,matroska,webm";
// The name the part is known by inside libavformat; never opened.
const char kInputName[] = "kalmorix-part";

const QString kNotAPart = QStringLiteral("it is not a video that kalmorix --render wrote (%1)");

} // namespace

PartReader::~PartReader()
{
    close();
}

bool PartReader::open(const QString& path, QString* error)
{
    close();
    FFmpegLog::install();
    FFmpegLog::clear();
    const QByteArray name = QFile::encodeName(path);
    // Without blocking, so that a FIFO given as a part is named, not waited on.
    m_descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_descriptor < 0) {
        *error = QStringLiteral("cannot read it: ") + QString::fromLocal8Bit(std::strerror(errno)).toLower();
        return false;
    }
    // Asked of the open descriptor, not the path, so the answer is about the very file that will
    // be read.
    struct stat status = {};
    if (fstat(m_descriptor, &status) != 0) {
        *error = QStringLiteral("cannot read it: ") + QString::fromLocal8Bit(std::strerror(errno)).toLower();
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = QStringLiteral("it is a folder");
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = QStringLiteral("it is not a plain file");
        return false;
    }
    m_format = avformat_alloc_context();
    m_input = DescriptorIO::open(m_descriptor, false);
    if (!m_format || !m_input) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    DescriptorIO::attachReader(m_format, m_input);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    const int result = avformat_open_input(&m_format, kInputName, nullptr, &options);
    // libavformat leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening worked.
    av_dict_free(&options);
    // On failure libavformat has freed the context, not our input.
    if (result < 0) {
        m_format = nullptr;
        *error = kNotAPart.arg(QStringLiteral("not a video file"));
        return false;
    }
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_stream < 0) {
        *error = kNotAPart.arg(QStringLiteral("no picture in it"));
        return false;
    }
    return true;
}

void PartReader::close()
{
    // The order matters: the demuxer reads through the input, and the input through the
    // descriptor, so each goes before what it rests on. The fields return to their starting
    // values, so a second call does nothing.
    avformat_close_input(&m_format);
    DescriptorIO::free(&m_input);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_stream = -1;
    m_start = 0;
    m_started = false;
}

QString PartReader::comment() const
{
    const AVDictionaryEntry* entry = m_format ? av_dict_get(m_format->metadata, "comment", nullptr, 0) : nullptr;
    return entry ? QString::fromUtf8(entry->value) : QString();
}

const AVCodecParameters* PartReader::video() const
{
    // Owned by the format context: the pointer is good only until close() or the next open().
    return m_format->streams[m_stream]->codecpar;
}

AVRational PartReader::timeBase() const
{
    return m_format->streams[m_stream]->time_base;
}

bool PartReader::readVideo(AVPacket* packet, QString* error)
{
    // An empty error is how the caller tells the end of the file from a failure, as both return
    // false.
    error->clear();
    for (;;) {
        // Also drops the packet of another stream that the last pass skipped.
        av_packet_unref(packet);
        const int result = av_read_frame(m_format, packet);
        if (result == AVERROR_EOF)
            return false;
        if (result < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(result, text, sizeof(text));
            *error = QStringLiteral("reading failed: %1").arg(QString::fromLocal8Bit(text));
            const QString said = FFmpegLog::lastError();
            if (!said.isEmpty())
                *error += QStringLiteral(" (%1)").arg(said);
            return false;
        }
        if (packet->stream_index != m_stream)
            continue;
        // With neither timestamp the packet could not be placed, so reading stops there.
        if (packet->pts == AV_NOPTS_VALUE)
            packet->pts = packet->dts;
        if (packet->pts == AV_NOPTS_VALUE) {
            *error = QStringLiteral("a frame without a time");
            return false;
        }
        if (!m_started) {
            m_start = packet->pts;
            m_started = true;
        }
        // Both timestamps move by the same amount, which keeps their distance. If the first packet
        // has pts 1024 and dts 0, it leaves with 0 and -1024, so a negative dts is normal here; a
        // later pts of 3072 becomes 2048.
        packet->pts -= m_start;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= m_start;
        return true;
    }
}
