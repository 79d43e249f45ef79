// The show's music decoded whole, as 44100 Hz stereo float frames, and what an
// export reads from it: spans of sound for the file, and the spectrum that live
// play would show at a given moment.
#pragma once

#include "sound/Mp3Decoder.h"
#include "sound/SpectrumFft.h"

#include <QString>

#include <cstdint>
#include <vector>

class MusicTrack
{
public:
    static constexpr int kRate = Mp3Decoder::kRate;
    static constexpr int kChannels = Mp3Decoder::kChannels;

    MusicTrack() = default;
    MusicTrack(const MusicTrack&) = delete;
    MusicTrack& operator=(const MusicTrack&) = delete;

    // Decodes the whole file; on failure the reason names what is wrong with it.
    bool load(const QString& path, QString* error);
    bool isLoaded() const { return !m_samples.empty(); }

    int64_t frameCount() const { return int64_t(m_samples.size() / 2); }
    double duration() const { return double(frameCount()) / kRate; }

    // count stereo frames from frame `first` on, interleaved; silence outside the music.
    // Safe to call from another thread while nothing loads.
    void copy(int64_t first, int count, float* stereo) const;

    // The spectrum live play shows when the music is heard at `seconds`: the
    // mono mix of the SpectrumFft::kSize frames that end there, transformed by
    // SpectrumFft. bands: SpectrumFft::kBands floats.
    void spectrumAt(double seconds, float* bands);

    // The last frame of the window spectrumAt() uses (one past it).
    static int64_t windowEnd(double seconds);

private:
    std::vector<float> m_samples;
    SpectrumFft m_fft;
    float m_window[SpectrumFft::kSize] = {};
};
