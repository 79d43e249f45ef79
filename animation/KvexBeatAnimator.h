// Base of the beat-driven animators: a pulse that jumps to 1 at every beat
// (start + k * period) inside the open window (start, end) and falls linearly to
// 0 over the pulse length.
#pragma once

#include "animation/KvexAnimator.h"

class KvexBeatAnimator : public KvexAnimator
{
public:
    KvexBeatAnimator(KvexNode* node, const char* name = nullptr);
    ~KvexBeatAnimator() override;

    void setPeriod(double period) { m_period = period; }
    double period() const { return m_period; }
    void setPulseLength(double pulseLength) { m_pulseLength = pulseLength; }
    double pulseLength() const { return m_pulseLength; }

    // The pulse for the current frame time, 0 to 1.
    double pulse() const;

private:
    double m_period = 1.0;
    double m_pulseLength = 0.1;
};
