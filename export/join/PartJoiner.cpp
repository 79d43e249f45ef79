/*
 * Joining works in two passes over the files. The first reads each part through without decoding
 * and keeps its path, range and stream parameters in m_parts, sorted by start and then tested
 * against the show, the first part and the neighbour before. The second opens the same paths again
 * and passes their packets on in that order. The accessors and the copy rely on m_parts as a
 * successful check() left it; a refused check() leaves it empty.
 */
#include "export/join/PartJoiner.h"

#include "export/media/ExportFormats.h"
#include "export/media/MediaWriter.h"
#include "export/media/PartReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <sys/stat.h>

namespace {

// Two starts given to the microsecond, each rounded, may lie this far apart
// and still be the same moment.
constexpr int64_t kRoundingMicroseconds = 1;

// The codec an export format's encoder writes.
AVCodecID codecOf(const ExportFormat& format)
{
    // When FFmpeg has no encoder of that name this gives AV_CODEC_ID_NONE, so fitProblem() then
    // refuses a part with any real codec.
    const AVCodec* encoder = avcodec_find_encoder_by_name(format.videoEncoder);
    return encoder ? encoder->id : AV_CODEC_ID_NONE;
}

// The codec as people name it ("H.264", "VP9"), from the export's table
// where it is one of its codecs.
QString codecName(AVCodecID codec)
{
    int count = 0;
    const ExportFormat* formats = exportFormats(&count);
    for (int i = 0; i < count; ++i) {
        if (codecOf(formats[i]) == codec)
            return QLatin1String(formats[i].videoName);
    }
    // A codec outside the table still gets a name here, as avcodec_get_name() does not return
    // null.
    return QString::fromLatin1(avcodec_get_name(codec));
}

QByteArray extradataOf(const AVCodecParameters* video)
{
    return QByteArray(reinterpret_cast<const char*>(video->extradata), video->extradata_size);
}

QString seconds(int64_t microseconds)
{
    return PartRange::secondsText(microseconds) + QStringLiteral(" s");
}

} // namespace

void PartJoiner::FreeParameters::operator()(AVCodecParameters* parameters) const
{
    // Frees the extradata along with the struct; only the local copy of the pointer is set to
    // null.
    avcodec_parameters_free(&parameters);
}

PartJoiner::PartJoiner(bool (*interrupted)())
    : m_interrupted(interrupted)
{
}

PartJoiner::~PartJoiner() = default;

bool PartJoiner::readPart(const QString& path, Part* part, QString* reason)
{
    PartReader reader;
    if (!reader.open(path, reason))
        return false;
    if (!PartRange::parse(reader.comment(), &part->range)) {
        *reason = QStringLiteral("it is not a video that kalmorix --render wrote (no range in its metadata)");
        return false;
    }
    part->path = path;
    // The part keeps a copy of its own, since the reader is gone when this returns while
    // fitProblem() and the writer need the parameters later.
    part->video.reset(avcodec_parameters_alloc());
    if (!part->video || avcodec_parameters_copy(part->video.get(), reader.video()) < 0) {
        *reason = QStringLiteral("out of memory");
        return false;
    }
    // Every frame read, none decoded: the first a key frame, and frame n at
    // n / fps from the first, as the range says.
    const int fps = part->range.fps();
    // parse() has accepted only rates from 1 to 1000, so the denominator is not zero.
    const AVRational frame{1, fps};
    AVPacket* packet = av_packet_alloc();
    int64_t count = 0;
    bool fits = packet != nullptr;
    *reason = fits ? QString() : QStringLiteral("out of memory");
    // readVideo() returns false both at the end and on failure, and only the reason tells them
    // apart. That is why it is emptied before the loop.
    while (fits && reader.readVideo(packet, reason)) {
        if (count == 0 && !(packet->flags & AV_PKT_FLAG_KEY)) {
            *reason = QStringLiteral("it does not begin with a key frame");
            // The timestamp is turned into a frame number, rounded to the nearest: with a time
            // base of 1/15360 at 60 frames/s, pts 512 gives 512 * 60 / 15360 = 2, which must be
            // the third packet. Packets whose pts are out of order, repeated or skipped fail here.
            fits = false;
        } else if (av_rescale_q(packet->pts, reader.timeBase(), frame) != count) {
            *reason = QStringLiteral("its frames do not follow one another at the %1 frames/s its range says")
                          .arg(fps);
            fits = false;
        }
        ++count;
    }
    av_packet_free(&packet);
    if (!fits || !reason->isEmpty())
        return false;
    // A part that stops early passes every test in the loop, so the total is compared as well.
    if (count != part->range.frames()) {
        *reason = QStringLiteral("it holds %1 frames, but its range says %2").arg(count).arg(part->range.frames());
        return false;
    }
    return true;
}

QString PartJoiner::partThatIsOutput(const QStringList& parts, const QString& output)
{
    // Links followed on both sides: a part that is a link to the output, or
    // an output that is a link to a part, names the same file. An output
    // that does not exist yet is no part.
    struct stat target = {};
    if (::stat(QFile::encodeName(output).constData(), &target) != 0)
        return QString();
    for (const QString& path : parts) {
        struct stat part = {};
        // A part that cannot be looked up is passed over here; readPart() gives the reason when it
        // fails to open it.
        if (::stat(QFile::encodeName(path).constData(), &part) == 0 && part.st_dev == target.st_dev
            && part.st_ino == target.st_ino)
            return path;
    }
    return QString();
}

bool PartJoiner::check(const QStringList& parts, const QString& output, const ExportFormat& format, double showEnd,
                       QString* refusal)
{
    m_parts.clear();
    if (parts.isEmpty()) {
        *refusal = QStringLiteral("no parts to join");
        return false;
    }
    const QString same = partThatIsOutput(parts, output);
    if (!same.isEmpty()) {
        *refusal = QStringLiteral("cannot join %1: it is also the output").arg(same);
        return false;
    }
    m_parts.reserve(size_t(parts.size()));
    for (const QString& path : parts) {
        Part part;
        QString reason;
        if (!readPart(path, &part, &reason)) {
            *refusal = QStringLiteral("cannot join %1: %2").arg(path, reason);
            m_parts.clear();
            return false;
        }
        m_parts.push_back(std::move(part));
    }
    // Sorted by start, each part needs comparing only with the one before it. A part named twice
    // lands beside itself and is refused as an overlap, since a range holds at least one frame.
    std::stable_sort(m_parts.begin(), m_parts.end(), [](const Part& a, const Part& b) {
        return a.range.fromMicroseconds() < b.range.fromMicroseconds();
    });
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const QString reason = fitProblem(i, format, showEnd);
        if (!reason.isEmpty()) {
            *refusal = QStringLiteral("cannot join %1: %2").arg(m_parts[i].path, reason);
            m_parts.clear();
            return false;
        }
    }
    return true;
}

QString PartJoiner::fitProblem(size_t index, const ExportFormat& format, double showEnd) const
{
    const Part& part = m_parts[index];
    const AVCodecParameters* video = part.video.get();
    const AVCodecID wanted = codecOf(format);
    if (video->codec_id != wanted)
        return QStringLiteral("its picture is %1, and .%2 files hold %3")
            .arg(codecName(video->codec_id), QLatin1String(format.extension), QLatin1String(format.videoName));
    const PartRange& range = part.range;
    const int64_t frames = PartRange::frameCountFor(range.from(), showEnd, range.fps());
    // frameCountFor() gives at least 1 even for a start at or past the end, so the start needs its
    // own test. With a show of 30 s, a part from 20 s at 60 frames/s may hold 600 frames; 601 are
    // refused.
    if (!(range.from() < showEnd) || range.frames() > frames)
        return QStringLiteral("its range, %1 to %2, is not within the show (0 to %3)")
            .arg(seconds(range.fromMicroseconds()), seconds(range.endMicroseconds()),
                 seconds(int64_t(std::llround(showEnd * 1e6))));
    if (index == 0)
        return QString();

    const Part& first = m_parts.front();
    const AVCodecParameters* firstVideo = first.video.get();
    if (video->width != firstVideo->width || video->height != firstVideo->height)
        return QStringLiteral("it is %1x%2, but %3 is %4x%5")
            .arg(video->width)
            .arg(video->height)
            .arg(first.path)
            .arg(firstVideo->width)
            .arg(firstVideo->height);
    if (range.fps() != first.range.fps())
        return QStringLiteral("it has %1 frames/s, but %2 has %3").arg(range.fps()).arg(first.path).arg(first.range.fps());
    // The joined file takes its codec parameters from the first part alone, so the others'
    // extradata must match it byte for byte for their packets to decode.
    if (extradataOf(video) != extradataOf(firstVideo))
        return QStringLiteral("its picture was encoded with other codec parameters than %1's").arg(first.path);

    const Part& previous = m_parts[index - 1];
    const int64_t begins = range.fromMicroseconds();
    const int64_t previousEnds = previous.range.endMicroseconds();
    // 100 frames at 60 frames/s from 0 end at 1666667 us after rounding, so a next part tagged
    // 1666666, 1666667 or 1666668 follows on.
    if (std::llabs(begins - previousEnds) <= kRoundingMicroseconds)
        return QString();
    const QString gap = begins > previousEnds ? QStringLiteral("a hole of %1").arg(seconds(begins - previousEnds))
                                              : QStringLiteral("an overlap of %1").arg(seconds(previousEnds - begins));
    return QStringLiteral("it begins at %1, but %2 ends at %3 (%4)")
        .arg(seconds(begins), previous.path, seconds(previousEnds), gap);
}

PartRange PartJoiner::range() const
{
    // Frames are summed rather than rounded ends: three such 100-frame parts make 300 frames
    // ending at 5000000 us, where adding 1666667 three times would give 5000001. Needs at least
    // one part, as front() of an empty vector is undefined.
    int64_t frames = 0;
    for (const Part& part : m_parts)
        frames += part.range.frames();
    const PartRange& first = m_parts.front().range;
    return PartRange(first.fromMicroseconds(), frames, first.fps());
}

QSize PartJoiner::size() const
{
    const AVCodecParameters* video = m_parts.front().video.get();
    return QSize(video->width, video->height);
}

const AVCodecParameters* PartJoiner::videoParameters() const
{
    // m_parts keeps ownership: the pointer holds until the next check() or the joiner's end.
    return m_parts.front().video.get();
}

bool PartJoiner::copy(MediaWriter* writer, QString* error)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    bool copied = true;
    int64_t framesBefore = 0;
    for (const Part& part : m_parts) {
        PartReader reader;
        QString reason;
        if (!reader.open(part.path, &reason)) {
            *error = QStringLiteral("cannot read %1 again: %2").arg(part.path, reason);
            copied = false;
            break;
        }
        int64_t count = 0;
        while (copied && !m_interrupted() && reader.readVideo(packet, &reason)) {
            // framesBefore moves the part's frames behind those already written: after a part of
            // 1200 frames, the next one's frame 0 becomes frame 1200.
            copied = writer->writeVideoPacket(packet, reader.timeBase(), framesBefore, error);
            ++count;
        }
        // Leaves before the count is compared, because a part cut short by an interruption would
        // otherwise be reported as changed.
        if (!copied || m_interrupted())
            break;
        // The file was opened anew since check(), so its frame count is held against the range
        // once more.
        if (!reason.isEmpty() || count != part.range.frames()) {
            *error = reason.isEmpty() ? QStringLiteral("%1 changed while it was joined").arg(part.path)
                                      : QStringLiteral("cannot read %1: %2").arg(part.path, reason);
            copied = false;
            break;
        }
        framesBefore += count;
    }
    av_packet_free(&packet);
    return copied && !m_interrupted();
}
