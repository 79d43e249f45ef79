#include "export/InterruptGuard.h"

namespace {

volatile std::sig_atomic_t s_signal = 0;

extern "C" void onSignal(int number)
{
    s_signal = number;
}

} // namespace

InterruptGuard::InterruptGuard()
{
    s_signal = 0;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_oldInterrupt);
    sigaction(SIGTERM, &action, &m_oldTerminate);
}

InterruptGuard::~InterruptGuard()
{
    sigaction(SIGINT, &m_oldInterrupt, nullptr);
    sigaction(SIGTERM, &m_oldTerminate, nullptr);
}

bool InterruptGuard::requested()
{
    return s_signal != 0;
}

int InterruptGuard::signalNumber()
{
    return s_signal;
}
