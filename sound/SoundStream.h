// One opened MP3 stream (the object behind FSOUND_STREAM*): the decoder, the
// decode-ahead ring, the heard clock, what was played for the spectrum, and
// the end notification.
//
// Lifecycle: made by open() on the GUI thread and never freed, because the
// output's thread and the stream's own thread may touch it until the process
// ends (the show never closes a stream). startThread() starts a detached
// thread that decodes ahead into the ring and calls the end callback when the
// last frame has been heard: once, and once more each time a seek that lands
// before the end lets the stream reach it again (the thread keeps decoding
// after a seek, so a stream that ended may play again). Nothing ever joins it, so a
// callback that sleeps does not hold up the end of the program.
//
// Threads: the output's thread pulls frames and publishes timing reports; the
// decoder thread fills the ring under m_decodeMutex. A seek is made in two
// steps so that the output's thread is never locked out while the decoder
// works: prepareSeek (under m_decodeMutex only: the decoder moves and fills a
// second ring while the output plays on from the first) and commitSeek (with
// the output's lock held: the rings swap and the counters move, nothing else).
#pragma once

#include "sound/ClockLine.h"
#include "sound/DriftResampler.h"
#include "sound/HeardClock.h"
#include "sound/Mp3Decoder.h"
#include "sound/PlayClock.h"
#include "sound/RateSteer.h"
#include "sound/SampleRing.h"
#include "sound/StreamCallback.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class SoundStream
{
public:
    static constexpr int kHistoryFrames = 65536; // ~1.5 s: the longest latency plus one FFT

    // Null for a missing, unreadable, empty or non-MPEG file. Decodes the
    // first few frames into the ring: that both proves the file is audio and
    // lets playback start at once.
    static SoundStream* open(const char* path);

    // GUI thread. Starts the decoder thread; false when the stream already
    // plays or the thread cannot be made.
    bool startThread();

    void setEndCallback(FSOUND_STREAMCALLBACK callback, void* userData);

    // Another stream took the output: stop decoding, never report an end.
    void supersede() { m_superseded.store(true, std::memory_order_release); }

    // Output thread only: copies up to `frames` frames into out and returns
    // how many carried data. Sets `underrun` when the ring ran short before
    // the end of the stream.
    int pull(float* out, int frames, bool& underrun);

    // What pullAt() wrote: `silence` frames of silence (the music placed on
    // the clock, waiting for its moment), then `frames` frames of the music
    // from frame `first` on, `rate` music frames a frame written; the music
    // then stands at `last`. `placed`: the music was placed here (a jump).
    struct Pulled
    {
        int silence = 0;
        int frames = 0;
        double first = 0.0;
        double last = 0.0;
        double rate = 1.0;
        bool placed = false;
        bool underrun = false;
    };
    // Output thread only: fills `frames` frames of `out`, the first of which
    // will be heard at `heardAtNs` (steady clock; `timed` false when the
    // output cannot say yet), `nowNs` being now. Without a clock to follow,
    // pull() and no silence. Following one (followLine()), the music is
    // placed so that each frame is heard at the clock's moment for it (at
    // the first write, after a seek or placeOnClock(), and when it is off by
    // more than RateSteer::kJumpSeconds), and held there by the rate.
    Pulled pullAt(float* out, int frames, int64_t heardAtNs, bool timed, int64_t nowNs);

    // GUI thread: the frame `line` names for each moment is where the music
    // belongs; published anew as the clock is read again.
    void followLine(const ClockLine::Line& line) { m_line.publish(line); }
    // Any thread: place the music on the clock again at the next write (the
    // output changed: another sink, a device back).
    void placeOnClock() { m_placeRequested.store(true, std::memory_order_release); }
    // Any thread: how the following goes.
    struct Following
    {
        bool active = false;
        unsigned placements = 0;
        double rate = 1.0;
        double errorSeconds = 0.0;
    };
    Following following() const;

    // Stream frames handed to the output so far (the next frame to pull).
    int64_t handedFrames() const { return m_handedFrames.load(std::memory_order_acquire); }

    // Output thread (or a thread holding the output's lock).
    void publish(const TimingReport& report) { m_clock.publish(report); }
    bool latestReport(TimingReport& report) const { return m_clock.read(report); }

    // The thread that seeks (the GUI's), without the output's lock: moves
    // the decoder to `frame` (clamped to the stream) and decodes the first
    // frames from there into the ring not being played, while the output
    // plays on from the other. Returns the frame reached, which commitSeek()
    // must then make current; -1 when the decoder cannot seek: nothing was
    // prepared, and the ring, the position and the clock stay as they were.
    int64_t prepareSeek(int64_t frame);
    // The same thread, holding the output's lock (nothing pulls), right after
    // a prepareSeek() that succeeded: the prepared ring is played from now
    // on and the stream stands at its frame, reported as heard, not moving.
    // Copies counters and swaps an index: no decoding, no allocation.
    void commitSeek();
    // Both steps at once, for a stream no output pulls from.
    int64_t seekTo(int64_t frame);

    // GUI thread: the smoothed clock jumps exactly to `frame`.
    void jumpClock(int64_t frame) { m_heard.jumpTo(frame); }

    void setPaused(bool paused) { m_paused.store(paused, std::memory_order_release); }
    bool paused() const { return m_paused.load(std::memory_order_acquire); }

    // Every frame is in the ring played or played; totalFrames() is valid then.
    bool decodeDone() const { return m_ringDone[m_playRing.load(std::memory_order_acquire)].load(std::memory_order_acquire); }
    int64_t totalFrames() const { return m_totalFrames.load(std::memory_order_acquire); }

    // GUI thread: the smoothed heard position in frames and in milliseconds.
    double positionFrames(int64_t nowNs);
    int positionMs(int64_t nowNs);

    // GUI thread: the mono mix of the `count` frames before the frame heard
    // at nowNs (count <= 4096), zeros where nothing was played. False if the
    // history moved on while copying; out is then unusable.
    bool copyHeard(float* out, int count, int64_t nowNs);
    // GUI thread: the same for the `count` frames before `endFrame`, as far
    // as the output was given them (past the end of the stream: silence).
    bool copyBefore(float* out, int count, int64_t endFrame);

    // The stream's length in frames as the file gives it
    // (Mp3Decoder::lengthOf), -1 when unknown. Set by FSOUND_Stream_Open; GUI
    // thread only.
    int64_t lengthFrames() const { return m_lengthFrames; }
    void setLengthFrames(int64_t frames) { m_lengthFrames = frames; }

    // Linked list of every opened stream, so the never-freed streams stay
    // reachable (a leak checker would otherwise report them). GUI thread only.
    SoundStream* nextOpened() const { return m_nextOpened; }
    void setNextOpened(SoundStream* next) { m_nextOpened = next; }

private:
    SoundStream();
    static void* threadMain(void* self);
    void run();
    // Caller holds m_decodeMutex.
    void decodeAhead();
    // Frame being heard by the latest report alone, -1 before the first one.
    double rawHeard(int64_t nowNs) const;
    // The `count` frames before `end` from the history; see copyHeard.
    bool copyWindow(float* out, int count, int64_t end, int64_t handedBefore);
    // Output thread: the mono mix of `count` frames from stream frame
    // `first` on, into the history.
    void remember(const float* frames, int count, int64_t first);
    // Output thread: the ring's frames for the resampler, into the history.
    static int readRing(void* self, float* out, int frames);
    static bool ringDone(void* self);
    // Output thread: starts or stops following as the line says.
    void followLineChange();
    // Output thread: the volume on `frames` frames, and the handed count from
    // the resampler's position.
    void handOn(float* out, int frames);

    static constexpr int kRingFrames = 16384; // ~370 ms of decode-ahead
    static constexpr int kChunkFrames = 2048;
    static constexpr int kPrefillFrames = 4096;

    std::mutex m_decodeMutex;
    Mp3Decoder m_decoder;
    // Two rings, so a seek fills one while the output plays the other.
    SampleRing m_rings[2]{SampleRing{kRingFrames}, SampleRing{kRingFrames}};
    // The ring the output pulls from; changed only by commitSeek().
    std::atomic<int> m_playRing{0};
    // Under m_decodeMutex: the ring the decoder fills (the played one, but
    // between prepareSeek() and commitSeek()).
    int m_fillRing = 0;
    // Every frame of the stream is in that ring (or was pulled from it). One
    // flag per ring, so the output's count of underruns reads the flag of the
    // ring it plays.
    std::atomic<bool> m_ringDone[2] = {false, false};
    // What prepareSeek() made ready for commitSeek(); the seeking thread's.
    struct PreparedSeek
    {
        int64_t frame = -1;
        int ring = 0;
        // The rest of the stream fits into the prepared ring: decoding is done.
        bool finished = false;
        int64_t decodedFrames = 0;
    };
    PreparedSeek m_prepared;
    std::vector<float> m_chunk;
    PlayClock m_clock;
    HeardClock m_heard{Mp3Decoder::kRate};

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_superseded{false};
    std::atomic<bool> m_paused{false};
    // Valid once a ring's flag is set.
    std::atomic<int64_t> m_totalFrames{0};
    std::atomic<FSOUND_STREAMCALLBACK> m_endCallback{nullptr};
    std::atomic<void*> m_endUserData{nullptr};

    // Under m_decodeMutex.
    int64_t m_decodedFrames = 0;
    // Written by the output thread (or a seek under the output's lock).
    std::atomic<int64_t> m_handedFrames{0};
    // First frame handed since the last seek: the history before it is stale.
    std::atomic<int64_t> m_segmentStart{0};
    // Mono history indexed by stream frame. Atomic (relaxed) because the
    // spectrum may copy a slot while the output fills a later one;
    // m_handedFrames is published after the samples.
    std::unique_ptr<std::atomic<float>[]> m_history;

    // When the stream's thread saw the last frame heard, 0 before and after
    // a seek back.
    std::atomic<int64_t> m_endHeardNs{0};
    // Seeks that landed before the end: each lets the end be reported again.
    std::atomic<uint64_t> m_seeksBack{0};

    // The clock to follow (GUI thread publishes), and a placement asked for.
    ClockLine m_line;
    std::atomic<bool> m_placeRequested{false};
    // The output thread's (or under the output's lock): following the line,
    // the music is read through the resampler, whose position is the stream's.
    bool m_following = false;
    bool m_placing = false;
    DriftResampler m_resampler;
    RateSteer m_steer;
    // The next frame the ring gives the resampler.
    int64_t m_readFrames = 0;
    std::atomic<unsigned> m_placements{0};
    std::atomic<double> m_rateNow{1.0};
    std::atomic<double> m_errorNow{0.0};

    SoundStream* m_nextOpened = nullptr;
    int64_t m_lengthFrames = -1;
};
