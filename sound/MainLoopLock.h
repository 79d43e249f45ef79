// The lock of libpulse's threaded main loop, held for one scope: what every
// thread but the main loop's own takes around its calls into libpulse.
#pragma once

#include <pulse/thread-mainloop.h>

class MainLoopLock
{
public:
    explicit MainLoopLock(pa_threaded_mainloop* mainloop) : m_mainloop(mainloop) { pa_threaded_mainloop_lock(m_mainloop); }
    ~MainLoopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainLoopLock(const MainLoopLock&) = delete;
    MainLoopLock& operator=(const MainLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop = nullptr;
};
