#include "textures/PendingImage.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void drainReads();

// The pool for image reads. Its own, so lowering its threads' priority touches
// no one else's work. Never destroyed: the application's destructor waits for
// the reads in flight instead (a post routine), while everything a read uses
// still exists.
QThreadPool* readPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        qAddPostRoutine(drainReads);
        return created;
    }();
    return pool;
}

void drainReads()
{
    // At exit nobody takes a picture any more: reads not yet started are
    // dropped, so quitting early (Escape during start-up) waits at most for
    // the reads in flight, not for every image still queued.
    readPool()->clear();
    readPool()->waitForDone();
}

} // namespace

// What the pool and the texture share about one read. Whoever claims it
// first reads the file: the pool, or a caller that needs the picture before
// the pool came to it.
struct PendingImage::Read
{
    QString path;
    std::atomic<bool> claimed{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    PaddedImage result;

    void finish(PaddedImage image)
    {
        std::lock_guard<std::mutex> lock(mutex);
        result = std::move(image);
        done = true;
        finished.notify_all();
    }
};

PendingImage PendingImage::load(const QString& path)
{
    PendingImage pending;
    pending.m_read = std::make_shared<Read>();
    pending.m_read->path = path;
    readPool()->start([read = pending.m_read] {
        if (read->claimed.exchange(true))
            return;
        // A read fills spare cycles: at start-up the main thread, bringing up
        // Qt, the window and OpenGL, must never wait for a core because of it.
        // On Linux this sets the nice value of this thread alone.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        read->finish(PaddedImageReader::read(read->path));
    });
    return pending;
}

bool PendingImage::isReady() const
{
    if (!m_read)
        return true;
    std::lock_guard<std::mutex> lock(m_read->mutex);
    return m_read->done;
}

bool PendingImage::isUnderWay() const
{
    return m_read && m_read->claimed.load() && !isReady();
}

bool PendingImage::readHereIfNotStarted()
{
    if (!m_read || m_read->claimed.exchange(true))
        return false;
    m_read->finish(PaddedImageReader::read(m_read->path));
    return true;
}

PaddedImage PendingImage::take()
{
    // The nice value a pool thread took cannot be given back without
    // privileges, so the caller reads the file itself unless the pool began.
    readHereIfNotStarted();
    const std::shared_ptr<Read> read = std::move(m_read);
    if (!read)
        return {};
    std::unique_lock<std::mutex> lock(read->mutex);
    read->finished.wait(lock, [&] { return read->done; });
    return std::move(read->result);
}
