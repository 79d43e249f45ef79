// 0xAARRGGBB words in this machine's byte order (bottom row first, as
// OffscreenContext::read gives them) to yuv420p, BT.709 into the limited
// range: byte for byte what libswscale made before (bicubic, on x86),
// in plain integer arithmetic the compiler vectorises, without swscale's
// generic scaler. Luma takes swscale's 15-bit coefficients and rounding;
// chroma takes the mean of each pixel pair across, rounded to swscale's
// 14 bits, and its bicubic filter down the rows with the per-row weights
// swscale derives for the frame's height, summed as its x86 vertical filter
// sums them (16-bit products truncated one by one), except on the last
// chroma row, where swscale uses its exact C filter.
#pragma once

#include <cstdint>
#include <vector>

class YuvConverter
{
public:
    // Frames of this size; both sides even.
    void setSize(int width, int height);

    // planes/strides: Y, U, V of the destination frame.
    void convert(const unsigned char* bgra, uint8_t* const planes[3], const int strides[3]);

private:
    void filterChroma(const std::vector<int16_t>& source, uint8_t* plane, int stride) const;

    int m_width = 0;
    int m_height = 0;
    // Each source row's chroma across (pairs averaged), in swscale's 15-bit
    // scale, before the filter down the rows.
    std::vector<int16_t> m_u;
    std::vector<int16_t> m_v;
    // The filter down the rows: for chroma row i, m_taps weights (in 1/4096)
    // from m_weights[i * m_taps] on the source rows from m_firstRow[i].
    int m_taps = 0;
    std::vector<int> m_firstRow;
    std::vector<int16_t> m_weights;
};
