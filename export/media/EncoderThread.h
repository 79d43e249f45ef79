// The encoder's own thread: takes drawn frames from the queue in order, hands
// them to the writer and gives the buffers back, so drawing and encoding
// overlap on two cores. Ends the file when the queue finishes.
#pragma once

#include <QString>

#include <thread>

class FrameQueue;
class MediaWriter;

class EncoderThread
{
public:
    EncoderThread(MediaWriter* writer, FrameQueue* queue);
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    void start();
    // Waits for the thread. True when every frame was written and the file
    // ended; false with the reason when writing failed. After an abort of the
    // queue the file is left unfinished and the result is false with no reason.
    bool wait(QString* error);

private:
    void run();

    MediaWriter* m_writer = nullptr;
    FrameQueue* m_queue = nullptr;
    std::thread m_thread;
    // Written by the thread, read after join().
    bool m_ok = false;
    QString m_error;
};
