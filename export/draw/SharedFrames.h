// The memory an export shares with its drawing workers (WorkerPool,
// FrameWorker): an anonymous file (memfd) that the exporter makes and each
// worker maps from the descriptor it inherits. It holds what a worker needs to
// know (the span, the size, the data folder), a word for each worker to say
// why it failed, and for each worker a few slots. A slot carries one frame at
// a time: the exporter puts the frame's spectrum in and posts `go`; the worker
// draws the frame, converts it to yuv420p into the slot and posts `done`. The
// semaphores are process-shared, so nothing but the two posts crosses between
// the processes, and a slot belongs to one side at a time.
#pragma once

#include "sound/SpectrumFft.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <semaphore.h>

class SharedFrames
{
public:
    // What every process reads. The size, the data folder and the number of
    // workers are written before any worker starts; the span (fps, frames,
    // from) before each worker's `begin` is posted.
    struct Header
    {
        char magic[8];
        int32_t width;
        int32_t height;
        int32_t fps;
        int32_t jobs;
        int32_t slotCount;
        int32_t reserved;
        int64_t frames;
        double from;
        // The tile of a wall the frames are (WallTile): columns, rows,
        // column, row, bezelX, bezelY.
        int32_t wall[6];
        char dataDir[4096];
        // Set by the exporter when the export ends early: workers stop.
        std::atomic<int32_t> stop;
    };

    // Written by a worker that cannot go on, before it exits: the exit status
    // it will have (1 or 2, as the export's) and the reason.
    struct WorkerState
    {
        // Posted by the exporter once the span is known.
        sem_t begin;
        std::atomic<int32_t> status;
        char reason[1000];
    };

    struct Slot
    {
        sem_t go;
        sem_t done;
        // The frame the slot carries (set with `go`, checked with `done`).
        int64_t frame;
        float bands[SpectrumFft::kBands];
    };

    SharedFrames() = default;
    ~SharedFrames();
    SharedFrames(const SharedFrames&) = delete;
    SharedFrames& operator=(const SharedFrames&) = delete;

    // The exporter: makes the memory for `jobs` workers of `slotCount` slots each,
    // frames of `size` (both sides even), and fills in the header.
    bool create(const QSize& size, int jobs, int slotCount, QString* error);
    // A worker: maps the memory behind an inherited descriptor, checked.
    bool attach(int descriptor, QString* error);

    int descriptor() const { return m_descriptor; }
    Header* header() const { return static_cast<Header*>(m_memory); }
    WorkerState* worker(int index) const;
    Slot* slot(int worker, int slot) const;
    // The slot's picture: the Y plane, then U and V, each row packed.
    uint8_t* picture(int worker, int slot) const;
    // The three planes of a picture and their strides.
    void planes(uint8_t* picture, uint8_t* planes[3], int strides[3]) const;
    size_t pictureBytes() const { return m_pictureBytes; }

    // Waits on a semaphore for up to `milliseconds`; false when it was not
    // posted by then.
    static bool wait(sem_t* semaphore, int milliseconds);

private:
    bool map(size_t bytes, QString* error);
    // False when the memory would be larger than this machine can address
    // or map (a 32-bit one: 4 GiB at most).
    bool computeLayout(const QSize& size, int jobs, int slotCount);

    int m_descriptor = -1;
    void* m_memory = nullptr;
    size_t m_bytes = 0;
    bool m_owner = false;
    size_t m_workersOffset = 0;
    size_t m_slotsOffset = 0;
    size_t m_slotBytes = 0;
    size_t m_pictureBytes = 0;
    int m_slots = 0;
    int m_width = 0;
    int m_height = 0;
};
