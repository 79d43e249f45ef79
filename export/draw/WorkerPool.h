// The exporter's side of drawing frames side by side: starts the drawing
// workers (FrameWorker, each a kalmorix-render process of its own with its
// own offscreen context and scene), gives each of a worker's slots the
// spectrum of the frame it is to draw, and takes the pictures back in the
// frames' order for the encoder. Worker w draws frames w, w + jobs, ...;
// each has a few slots, so it draws ahead while the exporter encodes.
//
// A worker dies with the exporter (PR_SET_PDEATHSIG) and ignores the
// terminal's signals, which the exporter handles for all: the pool asks the
// exporter's `interrupted` whether to give up waiting. One that fails says
// why in the shared memory; the exporter says it.
#pragma once

#include "export/draw/FrameInputs.h"
#include "export/draw/SharedFrames.h"
#include "stage/Letterbox.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

#include <sys/types.h>

class MusicTrack;

class WorkerPool
{
public:
    // The frames to draw: frame n at from + n / fps.
    struct Span
    {
        int fps = 60;
        double from = 0.0;
        int64_t frames = 0;
    };

    // Slots a worker has: one to draw into while the exporter encodes the other.
    static constexpr int kSlots = 2;

    // `interrupted` tells whether the export is to stop (a signal came),
    // looked at while a frame is awaited.
    explicit WorkerPool(bool (*interrupted)());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The number of workers worth starting on this machine for frames of
    // this size: one per core this process may run on, up to kMostJobs, and
    // no more than half the memory available holds.
    static int automaticJobs(const QSize& size);
    // The same from the figures: cores, bytes of memory available (negative
    // when not known).
    static int automaticJobs(int cores, int64_t availableBytes, const QSize& size);
    static constexpr int kMostJobs = 16;
    // What a worker holds: its scene, textures and driver, and per pixel its
    // framebuffers, the read-back picture and its slots.
    static int64_t workerBytes(const QSize& size);

    // Starts `jobs` workers running `program` (kalmorix-render), drawing
    // frames of `size` with the show from `dataDir`: they make their contexts
    // and scenes while this reads the music. False with the reason.
    bool launch(const QString& program, const QSize& size, const WallTile& wall, const QString& dataDir, int jobs,
                QString* error);
    bool isLaunched() const { return !m_workers.empty(); }
    // The span, once known: every slot gets its first frame. A worker with
    // no frame in it leaves.
    void begin(const Span& span, MusicTrack* music);

    // Frame n's picture (n = 0, 1, 2, ... in turn), waiting for it: yuv420p
    // in the planes and strides given. False when the export cannot go on:
    // when interrupted with no reason; when a worker failed,
    // with the reason. A worker's own reason is a whole line, with the
    // status it gave (1 or 2) in *status; how a worker ended unasked is a
    // reason for the file, with *status 0.
    bool take(int64_t n, uint8_t* planes[3], int strides[3], QString* error, int* status);
    // Frame n's slot back: the next frame it carries gets its spectrum and the go.
    void giveBack(int64_t n);

    // Ends the workers: after the last frame, waits for them to leave;
    // otherwise stops them at once.
    void stop(bool finished);

private:
    struct Worker
    {
        pid_t pid = -1;
        // The status waitpid gave, once it has ended; or why waitpid could
        // not tell (errno), when it is taken as ended with no status.
        bool ended = false;
        int waitStatus = 0;
        int waitError = 0;
    };

    bool spawn(int index, const QByteArray& program, QString* error);
    // Fills a slot with frame `frame`'s spectrum and posts its go.
    void send(int64_t frame);
    // Why worker `index` cannot deliver: its own reason, or how it ended (see take()).
    QString failureOf(int index, int* status) const;
    void reap(int index, bool block);

    bool (*m_interrupted)() = nullptr;
    SharedFrames m_shared;
    Span m_span;
    FrameInputs m_inputs;
    MusicTrack* m_music = nullptr;
    int m_jobs = 0;
    std::vector<Worker> m_workers;
    // The environment the workers start with, prepared before any fork.
    std::vector<QByteArray> m_environment;
};
