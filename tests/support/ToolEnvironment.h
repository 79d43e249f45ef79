// The environment for system programs a test starts (cmake, tar, pulseaudio,
// pactl, ...): a sanitizer build preloads its runtime into the tests, which
// such a program has no use for; its leak report at exit, or the runtime
// itself, would make it fail or hang.
#pragma once

#include <QProcessEnvironment>

inline QProcessEnvironment toolEnvironment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    env.remove(QStringLiteral("LD_PRELOAD"));
    return env;
}
