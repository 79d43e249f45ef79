// Hooks of the sound layer for tests, measurements and the export (which feeds
// each frame the spectrum of its own moment); the playing show never calls them.
#pragma once

namespace sound {

// Makes FSOUND_DSP_GetSpectrum() return a copy of `bands` (512 floats) instead of
// the live spectrum; null goes back to the live spectrum. GUI thread only.
void setSpectrumOverride(const float* bands);

// Device callbacks that found the decode buffer empty while a stream was playing.
unsigned long underrunCount();

// With on, every decoder seek fails as libmpg123's does when the file shrank
// under it (read after a seek past what is left): for tests of what a failed
// seek leaves behind.
void setSeeksFail(bool on);

// The output FSOUND_Init chose: "pulse", "sdl", or "" before or without one.
const char* outputName();

} // namespace sound
