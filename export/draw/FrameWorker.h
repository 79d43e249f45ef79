// One of an export's drawing workers, in a process of its own
// (kalmorix-render --export-worker FD INDEX, started by WorkerPool) with its
// own offscreen context and scene. Of the span it draws frames INDEX,
// INDEX + jobs, INDEX + 2 jobs, ..., each when the exporter gives the frame's
// slot the go (with the frame's spectrum in it), converts the picture to
// yuv420p into the slot and says it is done. A frame depends on its time
// alone, so which worker draws it changes nothing in it. A worker prints
// nothing: what stops it is written into its state for the exporter to say.
#pragma once

#include "export/draw/FrameRenderer.h"

#include <QString>

class SharedFrames;

class FrameWorker
{
public:
    FrameWorker(SharedFrames* shared, int index);

    // Draws the worker's frames; the process's exit status.
    int run();
    // Handed to the worker's renderer (FrameRenderer::setDrawHook), for the
    // GL tests' worker. Before run().
    void setDrawHook(FrameRenderer::DrawHook hook) { m_drawHook = std::move(hook); }

private:
    // The reason written for the exporter, and the status to exit with.
    int fail(int status, const QString& reason);

    SharedFrames* m_shared = nullptr;
    int m_index = 0;
    FrameRenderer::DrawHook m_drawHook;
};
