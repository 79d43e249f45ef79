// An image node drawn as a stack of horizontal strips, each shifted sideways by
// its own random amount every drawn frame.
#pragma once

#include "scene/KvexImageNode.h"

class Slice : public KvexImageNode
{
public:
    explicit Slice(QObject* parent = nullptr, const char* name = nullptr);

    void setSliceCount(int count) { m_sliceCount = count; }
    int sliceCount() const { return m_sliceCount; }
    void setJitter(double jitter) { m_jitter = jitter; }
    double jitter() const { return m_jitter; }

protected:
    void draw() override;

private:
    double m_jitter = 0.0;
    int m_sliceCount = 16;
};
