// 256 spectrum bands as flat bars on the bottom edge of the view, drawn from the
// left edge and mirrored from the right edge so the two halves meet in the middle.
#pragma once

#include "scene/KvexNode.h"

class SpectrumAnalyzer : public KvexNode
{
public:
    explicit SpectrumAnalyzer(QObject* parent = nullptr, const char* name = nullptr);

protected:
    void draw() override;
};
