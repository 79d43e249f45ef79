// The stream handle and its end callback, as the FSOUND_ functions name them:
// apart from fsound.h so the sound layer's own classes (SoundStream) can hold
// a callback without including the functions that are built on them.
#pragma once

extern "C" {

typedef struct FSOUND_STREAM FSOUND_STREAM;

// End-of-stream callback: stream, data pointer (null), length (0), user value.
// Called on a thread of the sound layer when the last frame is heard, and
// again each time the stream reaches its end after a seek back.
typedef signed char (*FSOUND_STREAMCALLBACK)(FSOUND_STREAM* stream, void* buffer, int length, void* userData);

}
