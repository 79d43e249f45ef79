#include "export/YuvConverter.h"

#include <algorithm>

namespace {

// BT.709 in the limited range, scaled by 2^15: 219/255 of the luma weights,
// 224/255 of the colour differences.
constexpr int32_t kRy = 5983, kGy = 20127, kBy = 2032;
constexpr int32_t kRu = -3298, kGu = -11094, kBu = 14392;
constexpr int32_t kRv = 14392, kGv = -13073, kBv = -1320;

// The bicubic filter (B = 0, C = 0.6) for halving, in 1/4096, on the rows
// 2i - 3 .. 2i + 4 for chroma row i; symmetric, so four weights.
constexpr int kTaps = 8;
constexpr int32_t kOuter = -58, kFar = -173, kNear = 493, kInner = 1786;

// The row loops are written for the vectoriser; AVX2 where the processor has
// it (eight pixels at a time), chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KALMORIX_ROW_KERNEL __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define KALMORIX_ROW_KERNEL
#endif

// One row of luma and of chroma across (pairs summed), both from the same
// pixels in one pass.
KALMORIX_ROW_KERNEL void convertRow(const uint32_t* __restrict pixels, int halfWidth, uint8_t* __restrict luma,
                                     int16_t* __restrict u, int16_t* __restrict v)
{
    for (int x = 0; x < halfWidth; ++x) {
        const uint32_t p0 = pixels[2 * x];
        const uint32_t p1 = pixels[2 * x + 1];
        const int32_t b0 = int32_t(p0 & 0xff), g0 = int32_t((p0 >> 8) & 0xff), r0 = int32_t((p0 >> 16) & 0xff);
        const int32_t b1 = int32_t(p1 & 0xff), g1 = int32_t((p1 >> 8) & 0xff), r1 = int32_t((p1 >> 16) & 0xff);
        const int32_t y0 = (((kRy * r0 + kGy * g0 + kBy * b0 + (16 << 15) + (1 << 8)) >> 9) + 32) >> 6;
        const int32_t y1 = (((kRy * r1 + kGy * g1 + kBy * b1 + (16 << 15) + (1 << 8)) >> 9) + 32) >> 6;
        luma[2 * x] = uint8_t(std::min(255, y0));
        luma[2 * x + 1] = uint8_t(std::min(255, y1));
        const int32_t b = b0 + b1, g = g0 + g1, r = r0 + r1;
        u[x] = int16_t((kRu * r + kGu * g + kBu * b + (128 << 16) + (1 << 8)) >> 9);
        v[x] = int16_t((kRv * r + kGv * g + kBv * b + (128 << 16) + (1 << 8)) >> 9);
    }
}

KALMORIX_ROW_KERNEL void filterRow(const int16_t* const rows[kTaps], int count, uint8_t* __restrict out)
{
    const int16_t* __restrict r0 = rows[0];
    const int16_t* __restrict r1 = rows[1];
    const int16_t* __restrict r2 = rows[2];
    const int16_t* __restrict r3 = rows[3];
    const int16_t* __restrict r4 = rows[4];
    const int16_t* __restrict r5 = rows[5];
    const int16_t* __restrict r6 = rows[6];
    const int16_t* __restrict r7 = rows[7];
    for (int x = 0; x < count; ++x) {
        const int32_t sum = kOuter * (int32_t(r0[x]) + r7[x]) + kFar * (int32_t(r1[x]) + r6[x])
                            + kNear * (int32_t(r2[x]) + r5[x]) + kInner * (int32_t(r3[x]) + r4[x]) + (1 << 18);
        out[x] = uint8_t(std::min(255, std::max(0, sum >> 19)));
    }
}

} // namespace

void YuvConverter::setSize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_u.assign(size_t(width / 2) * size_t(height), 0);
    m_v.assign(size_t(width / 2) * size_t(height), 0);
}

void YuvConverter::convert(const unsigned char* bgra, uint8_t* const planes[3], const int strides[3])
{
    const size_t half = size_t(m_width / 2);
    for (int y = 0; y < m_height; ++y) {
        // OpenGL's rows run bottom-up.
        const unsigned char* row = bgra + size_t(m_height - 1 - y) * size_t(m_width) * 4;
        convertRow(reinterpret_cast<const uint32_t*>(row), int(half), planes[0] + size_t(y) * size_t(strides[0]),
                   &m_u[size_t(y) * half], &m_v[size_t(y) * half]);
    }
    const int16_t* uRows[kTaps];
    const int16_t* vRows[kTaps];
    for (int i = 0; i < m_height / 2; ++i) {
        // Rows past the edges repeat the edge row.
        for (int k = 0; k < kTaps; ++k) {
            const int source = std::min(m_height - 1, std::max(0, 2 * i - 3 + k));
            uRows[k] = &m_u[size_t(source) * half];
            vRows[k] = &m_v[size_t(source) * half];
        }
        filterRow(uRows, int(half), planes[1] + size_t(i) * size_t(strides[1]));
        filterRow(vRows, int(half), planes[2] + size_t(i) * size_t(strides[2]));
    }
}
