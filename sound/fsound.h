// The sound layer's public interface: the stream, spectrum, seek and pause
// operations the show calls, with the names and argument lists of the classic
// FSOUND API. Implemented on a PulseAudio-compatible server or SDL2 audio,
// libmpg123 decoding and KissFFT.
#pragma once

#include "sound/StreamCallback.h"

extern "C" {

typedef struct FSOUND_DSPUNIT FSOUND_DSPUNIT;

// Starts audio output (44100 Hz stereo): a PulseAudio-compatible server when one
// answers (never spawned), else SDL; SDL_AUDIODRIVER set means SDL with that
// driver. Non-zero on success, 0 when no output can be opened.
signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags);
// The outputs FSOUND_Init can play on: the sinks of the PulseAudio-compatible
// server when one answers, else SDL's output devices (as FSOUND_Init chooses).
int FSOUND_GetNumDrivers();
// The name of output `id` (0 to FSOUND_GetNumDrivers() - 1); null for another id.
const char* FSOUND_GetDriverName(int id);
// Before FSOUND_Init: play on output `id` instead of the default one. Zero
// for an id out of range or after FSOUND_Init.
signed char FSOUND_SetDriver(int id);
// Handle of the spectrum unit; pass it to FSOUND_DSP_SetActive.
FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit();
signed char FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active);
// Opens an MP3 file for streaming; null for a missing, unreadable or non-audio file.
FSOUND_STREAM* FSOUND_Stream_Open(const char* path, unsigned int mode, int offset, int length);
signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback, void* userData);
// Starts playback from the beginning; returns the channel used, or -1.
int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream);
// Position of the sample being heard now, in milliseconds.
int FSOUND_Stream_GetTime(FSOUND_STREAM* stream);
// Moves the stream to `ms` (clamped to its length); the position reads exactly
// that at once and the sound follows from there. Non-zero on success; 0 when
// the stream cannot seek, and then nothing changed.
signed char FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms);
// Pauses or resumes the sound of the stream playing (there is one channel);
// its position stands still while paused and the end is not reported.
signed char FSOUND_SetPaused(int channel, signed char paused);
signed char FSOUND_GetPaused(int channel);
// The stream's length in milliseconds, from a scan of the whole file when it
// was opened; 0 when the file does not say.
int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream);
// The volume of the sound: 0 (silent) to 255 (as decoded, the default),
// clamped. A software gain on the samples handed to the output after the
// spectrum has taken them, so the spectrum does not follow the volume. There
// is one channel, as for FSOUND_SetPaused; it holds for every stream, also
// when set before FSOUND_Init.
signed char FSOUND_SetVolume(int channel, int vol);
int FSOUND_GetVolume(int channel);
// 512 magnitudes of what is heard now, lowest band first; valid for the whole run.
float* FSOUND_DSP_GetSpectrum();

}
