// The show with a clock the benchmark sets, drawn a frame at a time.
#pragma once

#include "scene/KvexNode.h"
#include "show/Gorvak.h"

class BenchShow : public Gorvak
{
public:
    double currentTime() override { return m_time; }
    void setTime(double seconds) { m_time = seconds; }

    // One whole frame as the event loop would draw it (without Qt's composing
    // and swap), waited for to the end.
    void frame()
    {
        makeCurrent();
        paintGL();
        glFinish();
    }

    // What paintGL() does besides the clear and the flush: the clock, the
    // animators and every node's drawing calls.
    void sceneWork()
    {
        advanceFrame();
        for (QObject* child : children()) {
            if (auto* node = qobject_cast<KvexNode*>(child))
                node->render();
        }
    }

private:
    double m_time = 0.0;
};
