// The small bounded queue between drawing and encoding: a fixed set of frame
// buffers that go round from the drawing thread to the encoder thread and back,
// so the drawing side waits when the encoder falls behind and nothing is
// allocated per frame.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class FrameQueue
{
public:
    using Frame = std::vector<unsigned char>;

    FrameQueue(int capacity, size_t frameBytes);
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Producer: an empty buffer to draw into, waiting for one if all are in
    // use; null once the queue was aborted.
    Frame* acquire();
    // Producer: hands a filled buffer to the consumer, in order.
    void push(Frame* frame);
    // Producer: no more frames will come.
    void finish();

    // Consumer: the next filled buffer, waiting for one; null when the
    // producer has finished and all were taken, or the queue was aborted.
    Frame* pop();
    // Consumer: gives a buffer back for drawing.
    void release(Frame* frame);

    // Either side: stop at once; waiting calls return null.
    void abort();
    bool aborted() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Frame>> m_storage;
    std::deque<Frame*> m_free;
    std::deque<Frame*> m_filled;
    bool m_finished = false;
    bool m_aborted = false;
};
