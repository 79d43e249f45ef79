/*
 * Turns SIGINT, SIGTERM and SIGHUP into a stored number and a byte in a pipe. The constructor
 * makes the pipe, publishes its write end in s_wake, then installs the handler. The flag and the
 * wake descriptor belong to the process, so each object keeps the handlers and descriptor it
 * replaced and puts them back.
 */
#include "show/InterruptSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler may only touch lock-free atomics.
std::atomic<int> s_signal{0};
std::atomic<int> s_wake{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

extern "C" void onSignal(int number)
{
    // write() may change errno, and the interrupted code may be about to read its own value.
    const int saved = errno;
    s_signal.store(number, std::memory_order_relaxed);
    const int wake = s_wake.load(std::memory_order_relaxed);
    const char byte = 1;
    // A full pipe already holds a wake-up.
    if (wake >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(wake, &byte, 1);
    }
    errno = saved;
}

} // namespace

constexpr int InterruptSignals::kSignals[];

InterruptSignals::InterruptSignals(Use use)
{
    s_signal.store(0);
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        if (use == Use::QuitLoop)
            return;
    }
    m_catching = true;
    m_previousWake = s_wake.exchange(m_pipe[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Once caught, the next one of these ends the process.
    if (use == Use::QuitLoop)
        action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &m_old[i]);
}

InterruptSignals::~InterruptSignals()
{
    if (m_catching) {
        // Handlers and wake descriptor go back before the pipe closes, so a later signal does not
        // write to a closed descriptor.
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &m_old[i], nullptr);
        s_wake.store(m_previousWake);
    }
    for (const int end : m_pipe) {
        if (end >= 0)
            ::close(end);
    }
}

bool InterruptSignals::requested()
{
    return s_signal.load(std::memory_order_relaxed) != 0;
}

int InterruptSignals::signalNumber()
{
    return s_signal.load(std::memory_order_relaxed);
}

void InterruptSignals::clearWake()
{
    char bytes[16];
    // The read end is non-blocking, so read() fails on an empty pipe and ends the loop instead of
    // waiting.
    while (m_pipe[0] >= 0 && ::read(m_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
}

void InterruptSignals::endBySignal(int signal)
{
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // A blocked signal would stay pending after raise() and the process would go on.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}
