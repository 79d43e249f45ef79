// Ctrl+C (SIGINT), kill (SIGTERM) and a closed terminal (SIGHUP), caught so a
// program ends its own way instead of at once: the player quits its event
// loop (the screen saver given back, the sound stopped, status 0); the
// exporter stops between frames, removes its temporary file and then ends by
// that same signal (endBySignal), so a shell sees 130, 143 or 129. The one
// handler stores the signal's number in a lock-free atomic and writes a byte
// to a pipe, both async-signal-safe: a task polls requested(), an event loop
// watches wakeDescriptor().
//
// One at a time (the flag is the process's); the handlers that were there
// before come back when it goes, and the number caught stays readable.
#pragma once

#include <csignal>

class InterruptSignals
{
public:
    enum class Use
    {
        // A long task polls requested() between its steps: every signal is
        // caught, and each interrupts a blocking wait (EINTR), so the task
        // looks at once.
        PollFlag,
        // An event loop watches wakeDescriptor() and quits: system calls go
        // on after the handler, and the same signal again while quitting ends
        // the process as it would have without this. Without the pipe nothing
        // is caught (nothing would hear it).
        QuitLoop,
    };

    explicit InterruptSignals(Use use = Use::PollFlag);
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // Any thread: a signal was caught since the last one was made.
    static bool requested();
    // The signal caught, or 0.
    static int signalNumber();
    // The status a shell shows for a process ended by that signal (128 + n).
    static int statusFor(int signal) { return 128 + signal; }
    // Restores the signal's default action and raises it again: the process
    // ends by it. Returns only if it did not (then the caller returns its
    // status).
    static void endBySignal(int signal);

    // Readable once a signal was caught; -1 when the pipe could not be made.
    int wakeDescriptor() const { return m_pipe[0]; }
    // Reads what the handler wrote, so the descriptor waits for the next one.
    void clearWake();

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    bool m_catching = false;
    int m_pipe[2] = {-1, -1};
    // The pipe of the one made before this, for when this goes.
    int m_previousWake = -1;
    struct sigaction m_old[3] = {};
};
