// Base of the per-frame animators: a time window on the frame clock and the node
// the animator drives. The node owns the animator; the animator lists itself in
// the animator registry for its whole life.
#pragma once

#include <QObject>

class KvexNode;

class KvexAnimator : public QObject
{
    Q_OBJECT

public:
    KvexAnimator(KvexNode* node, const char* name = nullptr);
    ~KvexAnimator() override;

    void setStart(double start) { m_start = start; }
    double start() const { return m_start; }
    void setDuration(double duration) { m_duration = duration; }
    double duration() const { return m_duration; }
    // Computed on every call, in this order of addition.
    double end() const { return m_duration + m_start; }
    KvexNode* node() const { return m_node; }

    // Applies the animator's effect for the current frame time.
    virtual void animate() = 0;

private:
    double m_start = 0.0;
    double m_duration = 0.0;
    KvexNode* m_node = nullptr;
};
