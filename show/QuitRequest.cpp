#include "show/QuitRequest.h"

#include <QCoreApplication>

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
    // destruction, from overtaking us. A queued call is thread-safe and runs
    // quit() on the application's thread. Not a posted QEvent::Quit: every
    // event loop drops those when it starts, so a request made before exec()
    // (music that ends while the show is still starting) would be lost and
    // the program would never end by itself.
    std::lock_guard<std::mutex> lock(gateMutex());
    if (s_app)
        QMetaObject::invokeMethod(s_app, &QCoreApplication::quit, Qt::QueuedConnection);
}
