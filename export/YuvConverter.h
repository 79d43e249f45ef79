// BGRA (bottom row first, as OpenGL reads it) to yuv420p, BT.709 into the
// limited range: the conversion libswscale made before, in plain integer
// arithmetic the compiler vectorises, without swscale's generic scaler.
// Luma is swscale's to the bit (the same 15-bit coefficients and rounding);
// chroma takes the same matrix, the mean of each pixel pair across and the
// same bicubic filter down the rows (chroma sited between two rows), rounded
// once, where swscale's x86 filter rounds differently from row to row: the
// two differ by at most one level (see README, Export).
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
    int m_width = 0;
    int m_height = 0;
    // Each source row's chroma across (pairs averaged), in swscale's 15-bit
    // scale, before the filter down the rows.
    std::vector<int16_t> m_u;
    std::vector<int16_t> m_v;
};
