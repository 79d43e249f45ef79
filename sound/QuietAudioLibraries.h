// Keeps the audio libraries' own error printers off stderr: alsa-lib prints
// a line for every card SDL probes and fails to open, and the program's only
// line without sound must be its own.
#pragma once

class QuietAudioLibraries
{
public:
    // Installs a silent error handler into alsa-lib when it is on this system
    // (loaded through dlopen, so the program does not link it). Idempotent.
    static void install();
};
