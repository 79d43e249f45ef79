/*
 * Carries out one export request and returns its exit status. A video passes through beginVideo,
 * one of two frame loops and endVideo: the loop either draws here and feeds an encoder thread, or
 * takes finished pictures from worker processes in frame order. A join copies its parts' video and
 * shares mediaFor and endVideo with that path, while a still frame goes its own way through the
 * same renderer. The music in m_music gives the show's length, the spectrum of frames drawn here
 * and a video's sound.
 */
#include "export/ShowExporter.h"

#include "export/OutputFile.h"
#include "export/ProgressLine.h"
#include "export/draw/FrameInputs.h"
#include "export/draw/FrameRenderer.h"
#include "export/draw/WorkerPool.h"
#include "export/join/PartJoiner.h"
#include "export/join/PartRange.h"
#include "export/media/EncoderThread.h"
#include "export/media/ExportFormats.h"
#include "export/media/FrameQueue.h"
#include "export/media/MediaWriter.h"
#include "show/Gorvak.h"
#include "show/InterruptSignals.h"
#include "show/ShowCues.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

// Frames drawn ahead of the encoder: enough to ride out its uneven pace.
constexpr int kQueuedFrames = 4;

void writeLine(const QString& line)
{
    std::fprintf(stderr, "kalmorix: %s\n", qPrintable(line));
}

} // namespace

// The renderer is borrowed: it must not be null, since its data folder is asked for here, and must
// outlive the exporter.
ShowExporter::ShowExporter(FrameRenderer* renderer)
    : m_renderer(renderer)
    , m_musicPath(Gorvak::musicPath(renderer->dataDir()))
{
}

ShowExporter::~ShowExporter()
{
    // The scene may still point at m_bands, which ends with this object; renderFrame leaves it
    // set.
    FrameInputs::release();
}

double ShowExporter::spanEnd(double to, double showEnd)
{
    // With a show end of 200, a `to` of 90 stays 90, while -1 and 250 both give 200. A `to` of 0
    // counts as given and stays 0.
    return to >= 0.0 && to <= showEnd ? to : showEnd;
}

int ShowExporter::run(const ExportSettings& settings)
{
    switch (settings.kind) {
    case ExportSettings::Kind::Video:
        return renderVideo(settings);
    case ExportSettings::Kind::Join:
        return joinParts(settings);
    default:
        return renderFrame(settings);
    }
}

int ShowExporter::fail(const QString& file, const QString& reason, int status)
{
    // An empty `file` marks a reason that is already a whole line; otherwise the reason follows
    // the file's name.
    writeLine(file.isEmpty() ? reason : QStringLiteral("cannot write %1: %2").arg(file, reason));
    return status;
}

int ShowExporter::interrupted(OutputFile* output, const QString& file)
{
    output->discard();
    writeLine(QStringLiteral("interrupted: %1 not written").arg(file));
    return InterruptSignals::statusFor(InterruptSignals::signalNumber());
}

bool ShowExporter::loadMusic(QString* error)
{
    if (!m_music.isLoaded() && !m_music.load(m_musicPath, error)) {
        *error = QStringLiteral("cannot read the music: ") + *error;
        return false;
    }
    return true;
}

int ShowExporter::jobsFor(const ExportSettings& settings, int64_t frames)
{
    if (settings.workerProgram.isEmpty())
        return 1;
    const int jobs = settings.jobs > 0 ? settings.jobs : WorkerPool::automaticJobs(settings.size);
    // No more workers than frames, but at least 1: 8 jobs for 3 frames give 3, for 0 frames 1. The
    // comparison is in 64 bits because beginVideo may pass the largest int64_t; `jobs` keeps the
    // result within int.
    return int(std::max<int64_t>(1, std::min<int64_t>(jobs, frames)));
}

void ShowExporter::prepareFrame(double seconds)
{
    // m_bands is a member because the scene reads it through the pointer during the render that
    // follows; each call overwrites it, so call this right before drawing each frame.
    FrameInputs::spectrumFor(&m_music, seconds, m_bands);
    FrameInputs::use(seconds, m_bands);
}

int ShowExporter::renderFrame(const ExportSettings& settings)
{
    // Declared before the output, so it is still there when the output's destructor removes an
    // uncommitted file.
    InterruptSignals interrupt;
    if (!settings.file.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        return fail(settings.file, QStringLiteral("a still frame is written as PNG: name the file .png"));
    OutputFile output(settings.file);
    QString error;
    if (!output.create(&error))
        return fail(settings.file, error, 1);
    if (!loadMusic(&error))
        return fail(QString(), error, 1);
    const double end = m_music.duration() + ShowCues::kAfterMusic;
    // Written as a negated range so that a NaN time is refused too. Both ends count as within the
    // show, unlike a video's start, which must lie before the end.
    if (!(settings.frameTime >= 0.0 && settings.frameTime <= end)) {
        return fail(settings.file, QStringLiteral("--frame %1 is not within the show (0 to %2 s)")
                                       .arg(settings.frameTime)
                                       .arg(end, 0, 'f', 3));
    }
    int status = 1;
    // The wall comes first: prepare() sets up the view from it when the size changes.
    m_renderer->setWall(settings.wall);
    if (!m_renderer->prepare(settings.size, &error, &status))
        return fail(QString(), error, status);

    const int width = settings.size.width();
    const int height = settings.size.height();
    // Format_RGB32 holds B, G, R and an unused byte on a little-endian machine, with rows of
    // exactly width * 4 bytes, which is the packed layout render() fills.
    QImage image(width, height, QImage::Format_RGB32);
    prepareFrame(settings.frameTime);
    if (!m_renderer->render(settings.frameTime, image.bits(), &error))
        return fail(QString(), error, 1);
    // OpenGL's rows run bottom-up.
    image.mirror(false, true);
    if (InterruptSignals::requested())
        return interrupted(&output, settings.file);
    // Encoded in memory, then written into the temporary file this made,
    // through its descriptor, so a full disk is named as such.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return fail(settings.file, QStringLiteral("cannot encode the PNG"), 1);
    if (!output.write(png, &error))
        return fail(settings.file, QStringLiteral("writing failed: ") + error, 1);
    // The last look at the signals: after this the file is put in place and the export counts as
    // done.
    if (InterruptSignals::requested())
        return interrupted(&output, settings.file);
    if (!output.commit(&error))
        return fail(settings.file, error, 1);
    writeLine(QStringLiteral("wrote %1: %2x%3 at %4 s").arg(settings.file).arg(width).arg(height).arg(settings.frameTime, 0, 'f', 3));
    return 0;
}

int ShowExporter::renderVideo(const ExportSettings& settings)
{
    // From the start, so a signal while the show loads still removes the temporary file.
    InterruptSignals interrupt;
    OutputFile output(settings.file);
    WorkerPool workers(&InterruptSignals::requested);
    int64_t frames = 0;
    if (const int status = beginVideo(settings, &output, &workers, &frames))
        return status;
    MediaWriter writer;
    QString error;
    if (!writer.open(settings.file, output.descriptor(), mediaFor(settings, frames), &error))
        return fail(settings.file, error, 1);
    // Made after the set-up, so its clock leaves the loading out of the summary's frames/s.
    ProgressLine progress(frames, isatty(fileno(stderr)) != 0);
    int status = 0;
    const bool written = workers.isLaunched()
        ? drawWithWorkers(settings, frames, &workers, &writer, &progress, &error, &status)
        : drawAndEncode(settings, frames, &writer, &progress, &error, &status);
    if (const int ended = endVideo(&output, settings.file, written, error, status))
        return ended;
    const double seconds = progress.elapsedSeconds();
    writeLine(wroteLine(settings.file, frames, settings.size, settings.fps, settings.from)
              + QStringLiteral(", in %1 s (%2 frames/s)")
                    .arg(seconds, 0, 'f', 1)
                    .arg(seconds > 0.0 ? frames / seconds : 0.0, 0, 'f', 1));
    return 0;
}

int ShowExporter::endVideo(OutputFile* output, const QString& file, bool written, const QString& error, int status)
{
    // Tested first because an interrupt also cuts the frame loop short, which would otherwise be
    // reported as a failed write.
    if (InterruptSignals::requested())
        return interrupted(output, file);
    // A nonzero status means `error` is a complete line, such as a drawing fault; 0 means it is
    // the reason this file could not be written, as for a join, which passes no status.
    if (!written && status != 0)
        return fail(QString(), error, status);
    if (!written)
        return fail(file, error, 1);
    QString failure;
    if (!output->commit(&failure))
        return fail(file, failure, 1);
    return 0;
}

QString ShowExporter::wroteLine(const QString& file, int64_t frames, const QSize& size, int fps, double from)
{
    // The length comes from the frames written, not from the span asked for: 90 frames at 60
    // frames/s are 1.500 s.
    return QStringLiteral("wrote %1: %2 frames, %3x%4 at %5 frames/s, %6 s from %7 s")
        .arg(file)
        .arg(frames)
        .arg(size.width())
        .arg(size.height())
        .arg(fps)
        .arg(double(frames) / fps, 0, 'f', 3)
        .arg(from, 0, 'f', 3);
}

int ShowExporter::joinParts(const ExportSettings& settings)
{
    InterruptSignals interrupt;
    QString error;
    const ExportFormat* format = MediaWriter::formatFor(settings.file, &error);
    if (!format)
        return fail(settings.file, error);
    // The show's end bounds the parts' ranges, and the music is the sound.
    if (!loadMusic(&error))
        return fail(QString(), error, 1);
    PartJoiner joiner(&InterruptSignals::requested);
    // Checked before the temporary file is made: parts that do not fit end here with status 2 and
    // nothing created.
    if (!joiner.check(settings.parts, settings.file, *format, m_music.duration() + ShowCues::kAfterMusic, &error))
        return fail(QString(), error);
    OutputFile output(settings.file);
    if (!output.create(&error))
        return fail(settings.file, error, 1);

    // The sound of the whole span, as one render of it would make it.
    const PartRange range = joiner.range();
    ExportSettings span = settings;
    span.size = joiner.size();
    span.fps = range.fps();
    span.from = range.from();
    MediaWriter::Settings media = mediaFor(span, range.frames());
    media.copiedVideo = joiner.videoParameters();
    MediaWriter writer;
    if (!writer.open(settings.file, output.descriptor(), media, &error))
        return fail(settings.file, error, 1);
    const bool written = joiner.copy(&writer, &error) && writer.finish(&error);
    if (const int ended = endVideo(&output, settings.file, written, error))
        return ended;
    const int parts = joiner.partCount();
    writeLine(wroteLine(settings.file, range.frames(), span.size, span.fps, span.from)
              + QStringLiteral(", joined from %1 %2")
                    .arg(parts)
                    .arg(parts == 1 ? QStringLiteral("part") : QStringLiteral("parts")));
    return 0;
}

int ShowExporter::beginVideo(const ExportSettings& settings, OutputFile* output, WorkerPool* workers, int64_t* frames)
{
    QString error;
    const ExportFormat* format = MediaWriter::formatFor(settings.file, &error);
    if (!format)
        return fail(settings.file, error);
    error = MediaWriter::sizeProblem(*format, settings.size);
    if (!error.isEmpty())
        return fail(settings.file, error);
    if (!output->create(&error))
        return fail(settings.file, error, 1);
    // Workers set up their scenes while the music is read. The span is not
    // known yet: at most as many as the frames up to --to.
    const int64_t mostFrames = settings.to >= 0.0 ? PartRange::frameCountFor(settings.from, settings.to, settings.fps)
                                                  : std::numeric_limits<int64_t>::max();
    // If a --to not after --from counts as 0 frames or fewer, jobsFor gives 1, so no worker is
    // launched before the span is refused below.
    const int jobs = jobsFor(settings, mostFrames);
    if (jobs > 1 && !workers->launch(settings.workerProgram, settings.size, settings.wall, m_renderer->dataDir(), jobs,
                                       &error))
        return fail(QString(), error, 1);
    if (!loadMusic(&error))
        return fail(QString(), error, 1);

    // A --to past the end of the show ends at the end.
    const double end = m_music.duration() + ShowCues::kAfterMusic;
    const double to = spanEnd(settings.to, end);
    if (!(settings.from >= 0.0 && settings.from < end)) {
        return fail(settings.file, QStringLiteral("--from %1 is not before the end of the show (%2 s)")
                                       .arg(settings.from)
                                       .arg(end, 0, 'f', 3));
    }
    // `from` is below `end` by now, so this fails only when --to itself is not after --from; that
    // is why the message can quote settings.to.
    if (!(settings.from < to))
        return fail(settings.file, ExportSettings::backwardsSpan(QString::number(settings.to), settings.from));
    *frames = PartRange::frameCountFor(settings.from, to, settings.fps);
    // Workers draw in processes of their own: this one needs no OpenGL.
    if (workers->isLaunched())
        return 0;
    int status = 1;
    m_renderer->setWall(settings.wall);
    if (!m_renderer->prepare(settings.size, &error, &status))
        return fail(QString(), error, status);
    return 0;
}

MediaWriter::Settings ShowExporter::mediaFor(const ExportSettings& settings, int64_t frames) const
{
    MediaWriter::Settings media;
    media.size = settings.size;
    media.fps = settings.fps;
    media.music = &m_music;
    media.firstSample = int64_t(std::llround(settings.from * MusicTrack::kRate));
    // Counted from the frames, so the sound lasts as long as the pictures even when --to falls
    // between two frames: 90 frames at 60 frames/s give 1.5 * kRate samples, rounded to the
    // nearest.
    media.sampleCount = int64_t(std::llround(double(frames) * MusicTrack::kRate / settings.fps));
    media.audio = settings.audio;
    media.comment = PartRange::fromSeconds(settings.from, frames, settings.fps).tag();
    return media;
}

bool ShowExporter::drawAndEncode(const ExportSettings& settings, int64_t frames, MediaWriter* writer,
                                 ProgressLine* progress, QString* error, int* status)
{
    // Frames are drawn here into the queue's buffers while the encoder
    // thread takes them, a few frames behind.
    const size_t frameBytes = size_t(settings.size.width()) * size_t(settings.size.height()) * 4;
    FrameQueue queue(kQueuedFrames, frameBytes);
    EncoderThread encoder(writer, &queue);
    encoder.start();
    const FrameInputs inputs(settings.from, settings.fps);
    int64_t drawn = 0;
    QString drawError;
    while (drawn < frames && !InterruptSignals::requested()) {
        FrameQueue::Frame* frame = queue.acquire();
        if (!frame)
            break; // the encoder failed
        // Taken from the frame number rather than added up, so no rounding error builds up: from
        // 10 s at 60 frames/s, frame 90 is at 11.5 s.
        const double seconds = inputs.timeOf(drawn);
        prepareFrame(seconds);
        if (!m_renderer->render(seconds, frame->data(), &drawError))
            break;
        queue.push(frame);
        ++drawn;
        progress->update(drawn);
    }
    // A frame OpenGL could not draw ends the file: the encoder stops with
    // what it has, which is dropped.
    if (InterruptSignals::requested() || !drawError.isEmpty())
        queue.abort();
    else
        queue.finish();
    // Waited for on every path, since the thread uses the queue, which is local to this call.
    bool written = encoder.wait(error);
    progress->clear();
    FrameInputs::release();
    // The drawing fault is the cause, so it replaces whatever the encoder reported; status 1 makes
    // endVideo print it as a whole line.
    if (!drawError.isEmpty()) {
        *error = drawError;
        *status = 1;
        written = false;
    }
    return written;
}

bool ShowExporter::drawWithWorkers(const ExportSettings& settings, int64_t frames, WorkerPool* workers,
                                   MediaWriter* writer, ProgressLine* progress, QString* error, int* status)
{
    WorkerPool::Span span;
    span.fps = settings.fps;
    span.from = settings.from;
    span.frames = frames;
    workers->begin(span, &m_music);
    // Each picture is copied into the encoder's frame and its slot given
    // back at once; the encoder's own threads do the rest.
    bool written = true;
    for (int64_t n = 0; n < frames && written; ++n) {
        uint8_t* planes[3] = {};
        int strides[3] = {};
        if (!workers->take(n, planes, strides, error, status)) {
            written = false;
            break;
        }
        written = writer->writeVideoFrame(planes, strides, error);
        // Given back even when the write failed; `planes` must not be used after this.
        workers->giveBack(n);
        progress->update(n + 1);
    }
    // The encoder's last frames while the workers leave.
    if (written)
        written = writer->finish(error);
    workers->stop(written);
    progress->clear();
    return written;
}
