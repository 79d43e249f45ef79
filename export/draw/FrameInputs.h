// What a frame of an export is drawn from besides the scene, the same for
// every road that draws one (the exporter itself, a drawing worker, a still
// frame): frame n of a span shows the show at exactly from + n / fps; the
// random sequence restarts at a seed taken from that time; the spectrum is
// the one live play shows at that time, computed from the decoded music and
// handed to the scene while the frame is drawn. A frame thus depends on its
// time alone, so two exports agree frame for frame whoever draws them, and a
// still frame equals the video's frame at the same time. With workers
// drawing side by side, frame n is carried by worker n mod jobs, in its slot
// (n / jobs) mod slots.
#pragma once

#include <cstdint>

class MusicTrack;

class FrameInputs
{
public:
    FrameInputs() = default;
    FrameInputs(double from, int fps);

    // The show's time of frame n of the span.
    double timeOf(int64_t frame) const { return m_from + double(frame) / m_fps; }

    // The seed of the random sequence for a frame at this time.
    static unsigned int randomSeedFor(double seconds);
    // The spectrum a frame at this time shows: SpectrumFft::kBands values
    // from the window of `music` heard then.
    static void spectrumFor(MusicTrack* music, double seconds, float* bands);
    // Sets what a frame at this time takes besides its time, in this
    // process: the start of the random sequence, and the spectrum (`bands`,
    // read while the frame is drawn, so it must outlive the drawing).
    static void use(double seconds, const float* bands);
    // The scene reads no frame's spectrum any more: before `bands` given to
    // use() goes away.
    static void release();

    // Which worker draws frame n of `jobs`, and which of its `slotCount` slots carries it.
    struct Place
    {
        int worker = 0;
        int slot = 0;
    };
    static Place placeOf(int64_t frame, int jobs, int slotCount);

private:
    double m_from = 0.0;
    int m_fps = 60;
};
