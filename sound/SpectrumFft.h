// Magnitude spectrum of 1024 mono samples: Hann window, KissFFT real FFT,
// scaled so a full-scale sine on a band's centre reads 1.0. All buffers are
// made once here, so compute() allocates nothing.
#pragma once

#include <kissfft/kiss_fftr.h>

class SpectrumFft
{
public:
    static constexpr int kSize = 1024;
    static constexpr int kBands = kSize / 2;

    SpectrumFft();
    ~SpectrumFft();
    SpectrumFft(const SpectrumFft&) = delete;
    SpectrumFft& operator=(const SpectrumFft&) = delete;

    bool isValid() const { return m_config != nullptr; }

    // samples: kSize floats, oldest first. bands: kBands floats, band k at
    // k * 44100 / 1024 Hz. The DC-to-Nyquist bin kSize/2 is dropped.
    void compute(const float* samples, float* bands);

private:
    kiss_fftr_cfg m_config = nullptr;
    float m_window[kSize] = {};
    float m_windowed[kSize] = {};
    kiss_fft_cpx m_bins[kSize / 2 + 1] = {};
    float m_scale = 0.0f;
};
