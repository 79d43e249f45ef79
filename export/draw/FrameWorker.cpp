/*
 * Draws one worker's share of an export's frames. run() gets the renderer ready first, then waits
 * for the exporter to post `begin`; for each of its frames it waits for `go`, draws, converts into
 * the slot and posts `done`. The waits are cut into short polls so that the header's stop flag is
 * noticed. Errors met on the way go through fail(), which leaves the reason in shared memory.
 */
#include "export/draw/FrameWorker.h"

#include "export/draw/FrameInputs.h"
#include "export/draw/FrameRenderer.h"
#include "export/draw/SharedFrames.h"
#include "export/media/YuvConverter.h"

#include <cstring>
#include <vector>

namespace {

// How often a waiting worker looks whether the export has ended.
constexpr int kPollMilliseconds = 100;

// The spectrum comes from a slot of the shared memory while a frame is drawn;
// nothing points there once the worker is done.
struct SpectrumReset
{
    // Runs on each return after `reset` is declared in run(), early stops and failures included.
    ~SpectrumReset() { FrameInputs::release(); }
};

} // namespace

FrameWorker::FrameWorker(SharedFrames* shared, int index)
    : m_shared(shared)
    , m_index(index)
{
}

int FrameWorker::fail(int status, const QString& reason)
{
    SharedFrames::WorkerState* state = m_shared->worker(m_index);
    // One byte is kept for the terminator, so at most 999 bytes of the reason are stored.
    const QByteArray text = reason.toUtf8().left(int(sizeof(state->reason)) - 1);
    std::memcpy(state->reason, text.constData(), size_t(text.size()));
    state->reason[text.size()] = '\0';
    // Stored after the text: WorkerPool::failureOf() reads the reason only once it sees a status
    // above 0.
    state->status.store(status);
    return status;
}

int FrameWorker::run()
{
    const SharedFrames::Header* header = m_shared->header();
    // An index out of range has no state to hold a reason, so the exit status alone tells.
    if (m_index < 0 || m_index >= header->jobs)
        return 2;
    const QSize size(header->width, header->height);
    FrameRenderer renderer(QString::fromUtf8(header->dataDir));
    renderer.setDrawHook(m_drawHook);
    WallTile wall;
    wall.columns = header->wall[0];
    wall.rows = header->wall[1];
    wall.column = header->wall[2];
    wall.row = header->wall[3];
    wall.bezelX = header->wall[4];
    wall.bezelY = header->wall[5];
    renderer.setWall(wall);
    QString error;
    int status = 1;
    if (!renderer.prepare(size, &error, &status))
        return fail(status, error);

    // The span comes once the exporter has read the music.
    while (!SharedFrames::wait(&m_shared->worker(m_index)->begin, kPollMilliseconds)) {
        if (header->stop.load())
            return 0;
    }
    if (header->stop.load())
        return 0;

    renderer.setFrameStep(header->jobs);
    const SpectrumReset reset;
    YuvConverter converter;
    converter.setSize(size.width(), size.height());
    std::vector<unsigned char> bgra(size_t(size.width()) * size_t(size.height()) * 4);
    // The exporter writes fps and from just before it posts `begin`, so they must not be read
    // earlier.
    const FrameInputs inputs(header->from, header->fps);
    // With 4 jobs, worker 1 draws frames 1, 5, 9 and so on; an index past the span draws none.
    for (int64_t frame = m_index; frame < header->frames; frame += header->jobs) {
        const int slotIndex = FrameInputs::placeOf(frame, header->jobs, header->slotCount).slot;
        SharedFrames::Slot* slot = m_shared->slot(m_index, slotIndex);
        while (!SharedFrames::wait(&slot->go, kPollMilliseconds)) {
            if (header->stop.load())
                return 0;
        }
        if (header->stop.load())
            return 0;
        if (slot->frame != frame)
            return fail(1, QStringLiteral("frame %1 came where frame %2 was due").arg(slot->frame).arg(frame));
        const double seconds = inputs.timeOf(frame);
        FrameInputs::use(seconds, slot->bands);
        if (!renderer.render(seconds, bgra.data(), &error))
            return fail(1, error);
        uint8_t* planes[3] = {};
        int strides[3] = {};
        m_shared->planes(m_shared->picture(m_index, slotIndex), planes, strides);
        converter.convert(bgra.data(), planes, strides);
        // The picture must be complete before this post: from here the slot is the exporter's
        // until the next `go`.
        sem_post(&slot->done);
    }
    return 0;
}
