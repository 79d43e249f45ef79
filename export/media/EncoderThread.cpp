/*
 * Drains the queue into the writer until pop() gives null, then ends the file; a failed write
 * aborts the queue instead.
 */
#include "export/media/EncoderThread.h"

#include "export/media/FrameQueue.h"
#include "export/media/MediaWriter.h"

EncoderThread::EncoderThread(MediaWriter* writer, FrameQueue* queue)
    : m_writer(writer)
    , m_queue(queue)
{
}

EncoderThread::~EncoderThread()
{
    if (m_thread.joinable()) {
        // The thread may be asleep in pop(); without the abort, join() could wait forever.
        m_queue->abort();
        m_thread.join();
    }
}

void EncoderThread::start()
{
    m_thread = std::thread(&EncoderThread::run, this);
}

bool EncoderThread::wait(QString* error)
{
    if (m_thread.joinable())
        m_thread.join();
    *error = m_error;
    return m_ok;
}

void EncoderThread::run()
{
    while (FrameQueue::Frame* frame = m_queue->pop()) {
        const bool written = m_writer->writeVideoFrame(frame->data(), &m_error);
        m_queue->release(frame);
        if (!written) {
            // Wakes the drawing side, which stops.
            m_queue->abort();
            return;
        }
    }
    // pop() gives null after an abort too, and then the file must not be ended.
    if (m_queue->aborted())
        return;
    m_ok = m_writer->finish(&m_error);
}
