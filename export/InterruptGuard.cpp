/*
 * Installs one handler for three signals, keeps the actions it replaced and puts them back on
 * destruction. The signal's number lives in a file-wide atomic, not in the guard, so
 * signalNumber() still answers after the guard has gone.
 */
#include "export/InterruptGuard.h"

#include <cstdio>

namespace {

// A signal handler may only touch lock-free atomics.
std::atomic<int> s_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

extern "C" void onSignal(int number)
{
    s_signal.store(number, std::memory_order_relaxed);
}

} // namespace

constexpr int InterruptGuard::kSignals[];

InterruptGuard::InterruptGuard()
{
    // Clears a number left by an earlier guard before the handlers go in.
    s_signal.store(0);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &m_old[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &m_old[i], nullptr);
}

bool InterruptGuard::requested()
{
    return s_signal.load(std::memory_order_relaxed) != 0;
}

int InterruptGuard::signalNumber()
{
    return s_signal.load(std::memory_order_relaxed);
}

void InterruptGuard::endBySignal(int signal)
{
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    // A blocked signal would only stay pending after raise() and the process would run on, so it
    // is unblocked first.
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}
