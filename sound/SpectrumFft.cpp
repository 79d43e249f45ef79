// SpectrumFft: windowed real FFT for FSOUND_DSP_GetSpectrum.
#include "sound/SpectrumFft.h"

#include <cmath>
#include <cstdlib>

SpectrumFft::SpectrumFft()
{
    m_config = kiss_fftr_alloc(kSize, 0, nullptr, nullptr);
    double sum = 0.0;
    for (int i = 0; i < kSize; ++i) {
        // Periodic Hann: its sum is exactly kSize / 2 and a bin-centred sine
        // leaks exactly half into each neighbour.
        m_window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kSize));
        sum += m_window[i];
    }
    // KissFFT does not scale; a sine of amplitude A gives A * sum(window) / 2
    // in its bin.
    m_scale = static_cast<float>(2.0 / sum);
}

SpectrumFft::~SpectrumFft()
{
    kiss_fftr_free(m_config);
}

void SpectrumFft::compute(const float* samples, float* bands)
{
    for (int i = 0; i < kSize; ++i)
        m_windowed[i] = samples[i] * m_window[i];
    kiss_fftr(m_config, m_windowed, m_bins);
    for (int k = 0; k < kBands; ++k)
        bands[k] = std::sqrt(m_bins[k].r * m_bins[k].r + m_bins[k].i * m_bins[k].i) * m_scale;
}
