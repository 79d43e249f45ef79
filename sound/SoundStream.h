// One opened MP3 stream (the object behind FSOUND_STREAM*): the decoder, the
// decode-ahead ring, the play position and the end notification.
//
// Lifecycle: made by open() on the GUI thread and never freed, because the
// device callback and the stream's own thread may touch it until the process
// ends (the show never closes a stream). play() starts a detached thread that
// decodes ahead into the ring, then waits until the last frame has been heard
// and calls the end callback once; nothing ever joins it, so a callback that
// sleeps does not hold up the end of the program.
#pragma once

#include "Mp3Decoder.h"
#include "PlayClock.h"
#include "SampleRing.h"
#include "fsound.h"

#include <atomic>
#include <cstdint>
#include <vector>

class SoundStream
{
public:
    // Null for a missing, unreadable, empty or non-MPEG file. Decodes the
    // first few frames into the ring: that both proves the file is audio and
    // lets playback start at once.
    static SoundStream* open(const char* path);

    // GUI thread. Starts the decoder thread; false when the stream already
    // plays or the thread cannot be made.
    bool startThread();

    void setEndCallback(FSOUND_STREAMCALLBACK callback, void* userData);

    // Another stream took the device: stop decoding, never report an end.
    void supersede() { m_superseded.store(true, std::memory_order_release); }

    // Device callback only: copies up to `frames` frames, publishes the clock
    // and returns how many frames carried data. Sets `underrun` when the ring
    // ran short before the end of the stream.
    int pull(float* out, int frames, int64_t nowNs, bool& underrun);

    // GUI thread: milliseconds of the frame being heard now (see positionFrames).
    int positionMs(int64_t nowNs);

    // Linked list of every opened stream, so the never-freed streams stay
    // reachable (a leak checker would otherwise report them). GUI thread only.
    SoundStream* nextOpened() const { return m_nextOpened; }
    void setNextOpened(SoundStream* next) { m_nextOpened = next; }

private:
    SoundStream();
    static void* threadMain(void* self);
    void run();
    void decodeAhead();
    void waitUntilHeard();
    // Frame being heard by the device's clock alone, -1 before the first callback.
    double heardFrame(int64_t nowNs) const;

    static constexpr int kRingFrames = 16384; // ~370 ms of decode-ahead
    static constexpr int kChunkFrames = 2048;
    static constexpr int kPrefillFrames = 4096;

    Mp3Decoder m_decoder;
    SampleRing m_ring{kRingFrames};
    std::vector<float> m_chunk;
    PlayClock m_clock;

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_superseded{false};
    // Set by the decoder thread once every frame is in the ring; m_totalFrames
    // is valid from then on.
    std::atomic<bool> m_decodeDone{false};
    std::atomic<int64_t> m_totalFrames{0};
    std::atomic<FSOUND_STREAMCALLBACK> m_endCallback{nullptr};
    std::atomic<void*> m_endUserData{nullptr};

    // Decoder side only (GUI thread while opening, then the decoder thread).
    int64_t m_decodedFrames = 0;
    // Device callback only.
    int64_t m_handedFrames = 0;
    // GUI thread only: the smoothed position reported last.
    double m_reportedFrames = 0.0;
    int64_t m_reportedNs = 0;
    bool m_reporting = false;

    SoundStream* m_nextOpened = nullptr;
};
