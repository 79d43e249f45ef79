// For a test that changes its X display (its screen saver, its monitors, its
// XSETTINGS, a window manager): runs the test again on an X server of its own
// so no other test sees the changes.
#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// Call first in main(). The first time it replaces this process with the
// same test inside xvfb-run (screen of `screen`, such as "1920x1080x24") and
// does not return, unless that fails (then it returns false); inside, it
// returns true at once.
inline bool onPrivateDisplay(int argc, char** argv, const char* screen)
{
    if (std::getenv("KALMORIX_PRIVATE_DISPLAY"))
        return true;
    setenv("KALMORIX_PRIVATE_DISPLAY", "1", 1);
    // A sanitizer build's preloaded runtime is for this test, not for the X
    // server: handed on to the test only.
    const char* preloaded = std::getenv("LD_PRELOAD");
    const QByteArray preload = QByteArray("LD_PRELOAD=") + (preloaded ? preloaded : "");
    unsetenv("LD_PRELOAD");
    const QByteArray serverArguments = QByteArray("-noreset -screen 0 ") + screen;
    std::vector<char*> command = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                  const_cast<char*>(serverArguments.constData()), const_cast<char*>("env"),
                                  const_cast<char*>(preload.constData())};
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execvp("xvfb-run", command.data());
    std::perror("xvfb-run");
    return false;
}
