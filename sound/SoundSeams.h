// Hooks of the sound layer for tests, measurements and the export (which feeds
// each frame the spectrum of its own moment); the playing show calls only
// setSpectrumPosition, to show the spectrum of the moment its frame is for,
// outputName, to say why its music would not start, and outputDevice and
// outputAway, to say where its sound goes.
#pragma once

namespace sound {

// Makes FSOUND_DSP_GetSpectrum() return a copy of `bands` (512 floats) instead of
// the live spectrum; null goes back to the live spectrum. GUI thread only.
void setSpectrumOverride(const float* bands);

// Makes the live spectrum that of the samples before `milliseconds` of the
// playing stream (as far as they were handed to the output) instead of those
// before the heard position; negative goes back to the heard position. GUI
// thread only.
void setSpectrumPosition(int milliseconds);

// Device callbacks that found the decode buffer empty while a stream was playing.
unsigned long underrunCount();

// With on, every decoder seek fails as libmpg123's does when the file shrank
// under it (read after a seek past what is left): for tests of what a failed
// seek leaves behind.
void setSeeksFail(bool on);

// Takes the lock the output's thread runs under (the PulseAudio main loop's,
// SDL's device lock), as the GUI thread's calls into the output do, and gives
// it back: for a benchmark that times how long that thread is kept waiting.
// lockOutput() is false, and takes nothing, before FSOUND_Init succeeded.
bool lockOutput();
void unlockOutput();

// The output FSOUND_Init chose: "pulse", "sdl", or "" before or without one.
const char* outputName();

// The device the sound plays on: the one FSOUND_SetDriver chose, or "" for
// the output's default. Any thread, once FSOUND_Init returned.
const char* outputDevice();

// True while the output's device is away (its sink removed, the server gone,
// the device unplugged): the music plays on silently. Any thread: a flag the
// output's thread sets.
bool outputAway();

} // namespace sound
