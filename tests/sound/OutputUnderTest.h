// Which sound output a sound test runs on. CTest runs these tests twice: on
// SDL's dummy driver (SDL_AUDIODRIVER=dummy), and with
// KALMORIX_EXPECT_OUTPUT=pulse on the private PulseAudio server that
// scripts/pulse-server starts and names in KALMORIX_PULSE_SERVER. Without
// that server the pulse variant fails with a message saying so.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace OutputUnderTest {

// The output FSOUND_Init must choose: "pulse" or "sdl".
inline QByteArray expected()
{
    return qgetenv("KALMORIX_EXPECT_OUTPUT") == "pulse" ? QByteArray("pulse") : QByteArray("sdl");
}

// Points libpulse at the test server before FSOUND_Init. Empty on success,
// else why the test cannot run.
inline QByteArray prepare()
{
    if (expected() != "pulse")
        return qgetenv("SDL_AUDIODRIVER") == "dummy" ? QByteArray() : QByteArray("SDL_AUDIODRIVER is not dummy");
    const QByteArray server = qgetenv("KALMORIX_PULSE_SERVER");
    if (server.isEmpty())
        return "KALMORIX_PULSE_SERVER is not set: the pulse variant needs the test server "
               "(scripts/test starts it; by hand: source scripts/pulse-server; pulse_server_start)";
    qputenv("PULSE_SERVER", server);
    qunsetenv("SDL_AUDIODRIVER");
    return QByteArray();
}

} // namespace OutputUnderTest
