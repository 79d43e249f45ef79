// A longer MP3 for the sound benchmarks, made once with `lame` into /tmp:
// a chord with a slow sweep, so the encoder has real work and the decoder
// sees typical frames.
#pragma once

#include <string>

// Path of a 44.1 kHz stereo 128 kbit/s MP3 of `seconds` length; empty if lame failed.
std::string benchTrack(int seconds);
