#include "QuitRequest.h"

#include <QCoreApplication>
#include <QEvent>

#include <mutex>

namespace {

// Never destroyed: a late request may come from a thread that outlives main().
std::mutex& gateMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

QCoreApplication* s_app = nullptr;

} // namespace

void QuitRequest::open(QCoreApplication* app)
{
    std::lock_guard<std::mutex> lock(gateMutex());
    s_app = app;
}

void QuitRequest::close()
{
    std::lock_guard<std::mutex> lock(gateMutex());
    s_app = nullptr;
}

void QuitRequest::post()
{
    // Holding the lock while posting keeps close(), and so the application's
    // destruction, from overtaking us. postEvent() is thread-safe; the
    // application handles QEvent::Quit on its own thread by quitting.
    std::lock_guard<std::mutex> lock(gateMutex());
    if (s_app)
        QCoreApplication::postEvent(s_app, new QEvent(QEvent::Quit));
}
