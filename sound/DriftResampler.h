// Plays a stream's frames a little faster or slower than they were decoded:
// each frame written is the music at a fractional position, read off a
// windowed-sinc interpolator (32 taps, 256 phases interpolated), and the
// position moves by the rate for each frame. At rate 1 and a whole position
// the frames come out as they went in. For rates within a fraction of a
// percent of 1 (the drift of a sound card against the system clock), where
// there is nothing to filter away, only the fractional delay to be exact.
//
// The output's thread owns it; the input comes through `Source` (the decode
// ring), into a stage of its own: nothing is allocated after construction.
#pragma once

#include "sound/Mp3Decoder.h"

#include <cstdint>
#include <vector>

class DriftResampler
{
public:
    static constexpr int kTaps = 32;
    static constexpr int kPhases = 256;
    // Output frames made at a time (a longer request is made in turns).
    static constexpr int kTurnFrames = 4096;

    // Where the frames come from: `read` copies up to `frames` frames and
    // returns how many; `done` says a short read is the end of the music,
    // not a ring that ran short.
    struct Source
    {
        int (*read)(void* context, float* out, int frames);
        bool (*done)(void* context);
        void* context;
    };

    DriftResampler();

    // The music's frame at the next frame written.
    double position() const { return m_position; }
    // Starts at `frame` with nothing staged: the next input read is that
    // frame, and the frames before it count as silence.
    void reset(double frame);

    // Moves the position on to `frame` (not back), reading and dropping the
    // input in between. False when the input ran short first (what there
    // was is taken; the position stands at the last frame read).
    bool skipTo(double frame, const Source& source);

    // Up to `frames` frames into `out` (stereo), at `rate` music frames a
    // frame. Fewer when the input runs short or ends; sets `ended` when the
    // position has reached the end of the music.
    int produce(float* out, int frames, double rate, const Source& source, bool& ended);

private:
    // Stage frames from absolute frame `first` on.
    int64_t stageEnd() const { return m_stageFirst + m_stageCount; }
    // Drops what the window of `frame` no longer needs.
    void compact(int64_t frame);
    // Reads into the stage up to absolute frame `last` (exclusive); past the
    // end of the music, silence.
    void fill(int64_t last, const Source& source);

    static constexpr int kHalf = kTaps / 2;
    static constexpr int kStageFrames = 2 * kTurnFrames + 4 * kTaps;

    std::vector<float> m_table; // (kPhases + 1) rows of kTaps
    std::vector<float> m_stage; // stereo
    int64_t m_stageFirst = 0;
    int m_stageCount = 0;
    double m_position = 0.0;
    // The music's end, once the source said it (stage frames from there on
    // are silence); -1 before.
    int64_t m_end = -1;
};
