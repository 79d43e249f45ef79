// Turns Ctrl+C (SIGINT), SIGTERM and a closed terminal (SIGHUP) into a flag
// that a long export checks between frames, so it can stop cleanly and remove
// its temporary file. The handler only stores the signal's number in a
// lock-free atomic. Once the file is gone, endBySignal() ends the process by
// that same signal, so a shell sees 130, 143 or 129 and stops its loop. The
// previous handlers come back when the guard goes.
#pragma once

#include <atomic>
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
    // The status a shell shows for a process ended by that signal (128 + n).
    static int statusFor(int signal) { return 128 + signal; }
    // Restores the signal's default action and raises it again: the process
    // ends by it. Returns only if it did not (then the caller returns its
    // status).
    static void endBySignal(int signal);

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3] = {};
};
