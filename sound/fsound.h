// The sound layer's public interface: the eight stream and spectrum operations
// the show calls, with the names and argument lists of the classic FSOUND API.
// Implemented on SDL2 audio output, libmpg123 decoding and KissFFT.
#pragma once

extern "C" {

typedef struct FSOUND_STREAM FSOUND_STREAM;
typedef struct FSOUND_DSPUNIT FSOUND_DSPUNIT;

// End-of-stream callback: stream, data pointer (null), length (0), user value.
typedef signed char (*FSOUND_STREAMCALLBACK)(FSOUND_STREAM* stream, void* buffer, int length, void* userData);

// Starts audio output (44100 Hz stereo). Non-zero on success, 0 when no device can be opened.
signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags);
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
// 512 magnitudes, lowest band first; valid for the whole run.
float* FSOUND_DSP_GetSpectrum();

}
