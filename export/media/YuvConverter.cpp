#include "export/media/YuvConverter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// BT.709 in the limited range, scaled by 2^15: 219/255 of the luma weights,
// 224/255 of the colour differences.
constexpr int32_t kRy = 5983, kGy = 20127, kBy = 2032;
constexpr int32_t kRu = -3298, kGu = -11094, kBu = 14392;
constexpr int32_t kRv = 14392, kGv = -13073, kBv = -1320;

// The fast filter down the rows takes up to this many source rows; halving
// with the bicubic filter needs eight.
constexpr int kMaxTaps = 8;

// The row loops are written for the vectoriser; AVX2 where the processor has
// it, chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KALMORIX_ROW_KERNEL __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define KALMORIX_ROW_KERNEL
#endif

// One row of luma and of chroma across, both from the same pixels in one
// pass. Chroma is swscale's: the pair's sums through the matrix, rounded to
// 14 bits, then doubled into the 15-bit scale its filters work in.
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
        u[x] = int16_t(((kRu * r + kGu * g + kBu * b + (128 << 16) + (1 << 9)) >> 10) * 2);
        v[x] = int16_t(((kRv * r + kGv * g + kBv * b + (128 << 16) + (1 << 9)) >> 10) * 2);
    }
}

// swscale's x86 vertical filter: each row's 15-bit sample times its 1/4096
// weight keeps the high 16 bits of the product (rounded down), the sum runs
// in 16 bits from a start that stands in for rounding, and three more bits
// go at the end. Unused taps have weight 0 and add nothing.
KALMORIX_ROW_KERNEL void filterRowTruncated(const int16_t* const rows[kMaxTaps], const int16_t weights[kMaxTaps],
                                             int16_t start, int count, uint8_t* __restrict out)
{
    const int16_t* __restrict r0 = rows[0];
    const int16_t* __restrict r1 = rows[1];
    const int16_t* __restrict r2 = rows[2];
    const int16_t* __restrict r3 = rows[3];
    const int16_t* __restrict r4 = rows[4];
    const int16_t* __restrict r5 = rows[5];
    const int16_t* __restrict r6 = rows[6];
    const int16_t* __restrict r7 = rows[7];
    const int32_t w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
    const int32_t w4 = weights[4], w5 = weights[5], w6 = weights[6], w7 = weights[7];
    for (int x = 0; x < count; ++x) {
        int16_t sum = start;
        sum = int16_t(sum + int16_t((w0 * r0[x]) >> 16));
        sum = int16_t(sum + int16_t((w1 * r1[x]) >> 16));
        sum = int16_t(sum + int16_t((w2 * r2[x]) >> 16));
        sum = int16_t(sum + int16_t((w3 * r3[x]) >> 16));
        sum = int16_t(sum + int16_t((w4 * r4[x]) >> 16));
        sum = int16_t(sum + int16_t((w5 * r5[x]) >> 16));
        sum = int16_t(sum + int16_t((w6 * r6[x]) >> 16));
        sum = int16_t(sum + int16_t((w7 * r7[x]) >> 16));
        out[x] = uint8_t(std::min<int16_t>(255, std::max<int16_t>(0, int16_t(sum >> 3))));
    }
}

// The same filter for any number of taps, one sample at a time: the x86 sum
// above, or swscale's exact C sum (rounded once) where it uses that.
void filterRowScalar(const int16_t* const* rows, const int16_t* weights, int taps, bool truncated, int count,
                     uint8_t* out)
{
    for (int x = 0; x < count; ++x) {
        int32_t value = 0;
        if (truncated) {
            int16_t sum = int16_t((64 + 8 * (taps - 1)) >> 4);
            for (int k = 0; k < taps; ++k)
                sum = int16_t(sum + int16_t((int32_t(weights[k]) * rows[k][x]) >> 16));
            value = sum >> 3;
        } else {
            int32_t sum = 64 << 12;
            for (int k = 0; k < taps; ++k)
                sum += int32_t(weights[k]) * rows[k][x];
            value = sum >> 19;
        }
        out[x] = uint8_t(std::clamp(value, 0, 255));
    }
}

// The weight of the bicubic filter (B = 0, C = 0.6) at distance d (2^30 to
// a source row), in 2^53, in swscale's fixed-point steps.
int64_t bicubicWeight(int64_t d)
{
    constexpr int64_t kC = 10066329; // 0.6 in 2^24, cut as swscale cuts it
    if (d >= int64_t(1) << 31)
        return 0;
    const int64_t dd = (d * d) >> 30;
    const int64_t ddd = (dd * d) >> 30;
    int64_t weight = 0;
    if (d < int64_t(1) << 30)
        weight = (12 * (int64_t(1) << 24) - 6 * kC) * ddd + (-18 * (int64_t(1) << 24) + 6 * kC) * dd
                 + 6 * (int64_t(1) << 24) * (int64_t(1) << 30);
    else
        weight = -6 * kC * ddd + 30 * kC * dd - 48 * kC * d + 24 * kC * (int64_t(1) << 30);
    return weight / 2;
}

// Division rounding half away from zero.
int64_t roundedDivision(int64_t a, int64_t b)
{
    return (a >= 0 ? a + b / 2 : a - b / 2) / b;
}

// The filter swscale builds for halving `height` rows of chroma with its
// bicubic filter on x86, chroma sited between two rows: how many taps, and
// for each chroma row its first source row and its weights in 1/4096. Near
// the edges the weights of rows past the frame move onto the edge row; in
// frames under 11 rows high the filter is cut to height - 2 rows.
void halvingFilter(int height, int* taps, std::vector<int>* firstRow, std::vector<int16_t>* weights)
{
    const int outRows = height / 2;
    const int64_t step = ((int64_t(height) << 16) + (outRows >> 1)) / outRows; // 2.0 in 2^16
    const int64_t one = int64_t(1) << 53;
    const double cutOff = 0.002 * double(one);
    const int size = std::max(1, std::min(1 + (4 * height + outRows - 1) / outRows, height - 2));

    std::vector<int64_t> filter(size_t(outRows) * size_t(size), 0);
    std::vector<int> first(size_t(outRows), 0);
    // Chroma row i's centre lies at source row 2i + 1/2 (2^17 to a row).
    int64_t centre = step - 0x10000;
    for (int i = 0; i < outRows; ++i) {
        int row = int((centre - (size - 2) * (int64_t(1) << 16)) / (1 << 17));
        first[size_t(i)] = row;
        for (int k = 0; k < size; ++k, ++row) {
            const int64_t d = (std::llabs(int64_t(row) * (1 << 17) - centre) << 13) * outRows / height;
            filter[size_t(i) * size_t(size) + size_t(k)] = bicubicWeight(d);
        }
        centre += 2 * step;
    }

    // Drop weights near zero at either end: at the start by moving the row
    // along, at the end by a shorter filter for all rows.
    int needed = 0;
    for (int i = outRows - 1; i >= 0; --i) {
        int64_t* each = &filter[size_t(i) * size_t(size)];
        int64_t dropped = 0;
        for (int k = 0; k < size; ++k) {
            dropped += std::llabs(each[0]);
            if (double(dropped) > cutOff)
                break;
            if (i < outRows - 1 && first[size_t(i)] >= first[size_t(i) + 1])
                break;
            std::copy(each + 1, each + size, each);
            each[size - 1] = 0;
            ++first[size_t(i)];
        }
        int kept = size;
        dropped = 0;
        for (int k = size - 1; k > 0; --k) {
            dropped += std::llabs(each[k]);
            if (double(dropped) > cutOff)
                break;
            --kept;
        }
        needed = std::max(needed, kept);
    }
    // An even count for the x86 filter, except for a single tap.
    const int count = needed == 1 ? 1 : (needed + 1) & ~1;

    std::vector<int64_t> kept(size_t(outRows) * size_t(count), 0);
    for (int i = 0; i < outRows; ++i) {
        int64_t* each = &kept[size_t(i) * size_t(count)];
        std::copy_n(&filter[size_t(i) * size_t(size)], std::min(size, count), each);
        int& start = first[size_t(i)];
        if (start < 0) {
            // Rows above the frame onto its first row.
            for (int k = 1; k < count; ++k) {
                const int to = std::max(k + start, 0);
                each[to] += each[k];
                each[k] = 0;
            }
            start = 0;
        }
        if (start + count > height) {
            // Rows below the frame onto its last row, the rest moved down.
            const int shift = start + std::min(count - height, 0);
            int64_t below = 0;
            for (int k = count - 1; k >= 0; --k) {
                if (start + k >= height) {
                    below += each[k];
                    each[k] = 0;
                }
            }
            for (int k = count - 1; k >= 0; --k)
                each[k] = k < shift ? 0 : each[k - shift];
            start -= shift;
            each[height - 1 - start] += below;
        }
    }

    // To 1/4096, each weight's rounding error carried into the next.
    *taps = count;
    *firstRow = first;
    weights->assign(size_t(outRows) * size_t(count), 0);
    for (int i = 0; i < outRows; ++i) {
        const int64_t* each = &kept[size_t(i) * size_t(count)];
        int64_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += each[k];
        sum = std::max<int64_t>(1, (sum + 2048) / 4096);
        int64_t error = 0;
        for (int k = 0; k < count; ++k) {
            const int64_t value = each[k] + error;
            const int64_t weight = roundedDivision(value, sum);
            (*weights)[size_t(i) * size_t(count) + size_t(k)] = int16_t(weight);
            error = value - weight * sum;
        }
    }
}

} // namespace

void YuvConverter::setSize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_u.assign(size_t(width / 2) * size_t(height), 0);
    m_v.assign(size_t(width / 2) * size_t(height), 0);
    halvingFilter(height, &m_taps, &m_firstRow, &m_weights);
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
    filterChroma(m_u, planes[1], strides[1]);
    filterChroma(m_v, planes[2], strides[2]);
}

void YuvConverter::filterChroma(const std::vector<int16_t>& source, uint8_t* plane, int stride) const
{
    const size_t half = size_t(m_width / 2);
    const int16_t start = int16_t((64 + 8 * (m_taps - 1)) >> 4);
    std::vector<const int16_t*> rows(size_t(std::max(m_taps, kMaxTaps)));
    for (int i = 0; i < m_height / 2; ++i) {
        const int16_t* weights = &m_weights[size_t(i) * size_t(m_taps)];
        for (int k = 0; k < m_taps; ++k)
            rows[size_t(k)] = &source[size_t(m_firstRow[size_t(i)] + k) * half];
        uint8_t* out = plane + size_t(i) * size_t(stride);
        // swscale filters its last two luma rows (so the last chroma row)
        // with its C code, which rounds once, and copies a single tap.
        const bool truncated = 2 * i < m_height - 2 && m_taps > 1;
        if (truncated && m_taps <= kMaxTaps) {
            int16_t padded[kMaxTaps] = {};
            std::copy_n(weights, m_taps, padded);
            for (int k = m_taps; k < kMaxTaps; ++k)
                rows[size_t(k)] = rows[0];
            filterRowTruncated(rows.data(), padded, start, int(half), out);
        } else {
            filterRowScalar(rows.data(), weights, m_taps, truncated, int(half), out);
        }
    }
}
