/*
 * Moves buffers between a free and a filled list under one mutex, with one condition variable for
 * both sides.
 */
#include "export/media/FrameQueue.h"

FrameQueue::FrameQueue(int capacity, size_t frameBytes)
{
    for (int i = 0; i < capacity; ++i) {
        m_storage.push_back(std::make_unique<Frame>(frameBytes));
        // The lists hold bare pointers; m_storage owns the buffers, which stay put when it grows.
        m_free.push_back(m_storage.back().get());
    }
}

FrameQueue::Frame* FrameQueue::acquire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || !m_free.empty(); });
    if (m_aborted)
        return nullptr;
    Frame* frame = m_free.front();
    m_free.pop_front();
    return frame;
}

void FrameQueue::push(Frame* frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_filled.push_back(frame);
    }
    // Both sides wait on m_changed, so waking just one could pick a waiter whose condition still
    // fails.
    m_changed.notify_all();
}

void FrameQueue::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

FrameQueue::Frame* FrameQueue::pop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_aborted || m_finished || !m_filled.empty(); });
    // Frames left at finish() still come out: with two filled, two calls return them and the third
    // gives null. After an abort they are not handed out.
    if (m_aborted || m_filled.empty())
        return nullptr;
    Frame* frame = m_filled.front();
    m_filled.pop_front();
    return frame;
}

void FrameQueue::release(Frame* frame)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(frame);
    }
    m_changed.notify_all();
}

void FrameQueue::abort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Nothing resets this, so an aborted queue stays aborted.
        m_aborted = true;
    }
    m_changed.notify_all();
}

bool FrameQueue::aborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}
