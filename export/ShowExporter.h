// Exports the show: a span as a video file, or one moment as a PNG; or joins
// videos of adjacent spans into one (PartJoiner), with the sound made anew.
// Every frame is drawn from its time alone (FrameInputs): two exports agree
// frame for frame, and a still frame equals the video's frame at the same
// time.
//
// Messages go to standard error: one line for a fault, a progress line on a
// terminal, one summary line. The result is the exit status: 0 done, 2 a bad
// request (extension, span, size), 1 a failure at run time (no OpenGL or an
// OpenGL error in a frame, the music unreadable, a file that cannot be made or written), 128 + the signal's number when
// interrupted (the caller then ends by that signal). A file is only ever there
// complete, and only the export's own temporary file is ever written.
#pragma once

#include "export/ExportSettings.h"
#include "export/media/MediaWriter.h"
#include "export/media/MusicTrack.h"
#include "sound/SpectrumFft.h"

#include <QString>

class FrameRenderer;
class OutputFile;
class ProgressLine;
class WorkerPool;

class ShowExporter
{
public:
    explicit ShowExporter(FrameRenderer* renderer);
    virtual ~ShowExporter();
    ShowExporter(const ShowExporter&) = delete;
    ShowExporter& operator=(const ShowExporter&) = delete;

    int run(const ExportSettings& settings);
    int renderVideo(const ExportSettings& settings);
    int renderFrame(const ExportSettings& settings);
    int joinParts(const ExportSettings& settings);

    // Where a span ends: `to`, or the end of the show when `to` is negative
    // (not given) or past it.
    static double spanEnd(double to, double showEnd);
    // The drawing workers a video of `frames` frames gets: --jobs, or as
    // many as the machine has cores for; 1 (drawn here) without a worker
    // program.
    static int jobsFor(const ExportSettings& settings, int64_t frames);

protected:
    // Sets what a frame takes besides its time: the spectrum of the music and
    // the start of the random sequence.
    virtual void prepareFrame(double seconds);

private:
    // A video's steps: the request checked, the temporary file made, the
    // drawing workers started (when there are to be any), the music and the
    // renderer ready (0, or the status after the fault's line);
    // what the writer is told; the frames drawn and encoded (false with the
    // encoder's fault, or when interrupted; a frame OpenGL could not draw is
    // a whole line with *status 1).
    int beginVideo(const ExportSettings& settings, OutputFile* output, WorkerPool* workers, int64_t* frames);
    MediaWriter::Settings mediaFor(const ExportSettings& settings, int64_t frames) const;
    bool drawAndEncode(const ExportSettings& settings, int64_t frames, MediaWriter* writer, ProgressLine* progress,
                       QString* error, int* status);
    // The same with the frames drawn by `jobs` worker processes and encoded
    // here in their order. A worker's own reason for failing is a whole line,
    // with its status in *status; otherwise *status stays 0 and the reason
    // is the file's.
    bool drawWithWorkers(const ExportSettings& settings, int64_t frames, WorkerPool* workers, MediaWriter* writer,
                         ProgressLine* progress, QString* error, int* status);
    bool loadMusic(QString* error);
    // After a video's frames: the interrupt, the fault (a whole line when
    // `status` is not 0, else the file's reason) or the file kept; 0 when kept.
    int endVideo(OutputFile* output, const QString& file, bool written, const QString& error, int status = 0);
    // "wrote FILE: N frames, WxH at F frames/s, S s from T s".
    static QString wroteLine(const QString& file, int64_t frames, const QSize& size, int fps, double from);
    int fail(const QString& file, const QString& reason, int status = 2);
    int interrupted(OutputFile* output, const QString& file);

    FrameRenderer* m_renderer = nullptr;
    QString m_musicPath;
    MusicTrack m_music;
    float m_bands[SpectrumFft::kBands] = {};
};
