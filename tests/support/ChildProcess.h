// The processes a test starts (the program, a window manager, a sound server,
// a bus): they die with the test, even when it is killed, and are stopped
// the way a user would stop them, then for good.
#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

// Before start(): the process gets SIGKILL when the test's thread that
// started it goes.
inline void dieWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// SIGTERM (after a SIGCONT, for one the test stopped), 5 s to end, then
// SIGKILL.
inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGCONT);
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
