// Turns Ctrl+C (SIGINT) and SIGTERM into a flag that a long export checks
// between frames, so it can stop cleanly and remove its partial file. The
// previous handlers come back when the guard goes.
#pragma once

#include <csignal>

class InterruptGuard
{
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool requested();
    // The signal that stopped the export, or 0.
    static int signalNumber();

private:
    struct sigaction m_oldInterrupt = {};
    struct sigaction m_oldTerminate = {};
};
