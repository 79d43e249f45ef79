#include "textures/PendingImage.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <memory>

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

PendingImage PendingImage::load(const QString& path)
{
    auto promise = std::make_shared<std::promise<PaddedImage>>();
    PendingImage pending;
    pending.m_future = promise->get_future();
    readPool()->start([promise, path] {
        // A read fills spare cycles: at start-up the main thread, bringing up
        // Qt, the window and OpenGL, must never wait for a core because of it.
        // On Linux this sets the nice value of this thread alone.
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
        promise->set_value(PaddedImageReader::read(path));
    });
    return pending;
}

bool PendingImage::isReady() const
{
    return !m_future.valid() || m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

PaddedImage PendingImage::take()
{
    if (!m_future.valid())
        return {};
    return m_future.get();
}
