// The export's own conversion of 0xAARRGGBB words (this machine's byte order,
// as OpenGL reads them back) to yuv420p against libswscale's, set up as the
// exporter set it up before (bicubic, BT.709, full-range RGB into the limited
// range): all three planes identical, at every height's edges too; and pure
// colours into their BT.709 values on every machine, big-endian ones too.
#include "export/media/YuvConverter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Planes
{
    std::vector<uint8_t> y, u, v;
    int width = 0;
    int height = 0;
};

Planes planesFor(int width, int height)
{
    Planes planes;
    planes.width = width;
    planes.height = height;
    planes.y.assign(size_t(width) * size_t(height), 0);
    planes.u.assign(size_t(width / 2) * size_t(height / 2), 0);
    planes.v.assign(size_t(width / 2) * size_t(height / 2), 0);
    return planes;
}

// swscale's vector code may write a little past a row's end, as into an
// AVFrame's padded planes: room for it, then cut away.
void trim(Planes* planes)
{
    planes->y.resize(size_t(planes->width) * size_t(planes->height));
    planes->u.resize(size_t(planes->width / 2) * size_t(planes->height / 2));
    planes->v.resize(planes->u.size());
}

Planes withSwscale(const std::vector<uint8_t>& bgra, int width, int height)
{
    Planes planes = planesFor(width, height);
    constexpr size_t kPadding = 64;
    planes.y.resize(planes.y.size() + kPadding);
    planes.u.resize(planes.u.size() + kPadding);
    planes.v.resize(planes.v.size() + kPadding);
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, AV_PIX_FMT_YUV420P,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);
    // Bottom row first, as OpenGL reads it.
    const uint8_t* source[1] = {bgra.data() + size_t(height - 1) * size_t(width) * 4};
    const int sourceStride[1] = {-width * 4};
    uint8_t* out[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    const int strides[3] = {width, width / 2, width / 2};
    sws_scale(scaler, source, sourceStride, 0, height, out, strides);
    sws_freeContext(scaler);
    trim(&planes);
    return planes;
}

// padding: bytes after each destination row, as an AVFrame's aligned rows
// have; the planes come back without it.
Planes withConverter(const std::vector<uint8_t>& bgra, int width, int height, int padding = 0)
{
    const int strides[3] = {width + padding, width / 2 + padding, width / 2 + padding};
    std::vector<uint8_t> padded[3];
    uint8_t* out[3] = {};
    for (int plane = 0; plane < 3; ++plane) {
        padded[plane].assign(size_t(strides[plane]) * size_t(plane ? height / 2 : height), 0);
        out[plane] = padded[plane].data();
    }
    YuvConverter converter;
    converter.setSize(width, height);
    converter.convert(bgra.data(), out, strides);
    Planes planes = planesFor(width, height);
    std::vector<uint8_t>* unpadded[3] = {&planes.y, &planes.u, &planes.v};
    for (int plane = 0; plane < 3; ++plane) {
        const int rowBytes = plane ? width / 2 : width;
        for (int row = 0; row < (plane ? height / 2 : height); ++row)
            std::copy_n(&padded[plane][size_t(row) * size_t(strides[plane])], rowBytes,
                        &(*unpadded[plane])[size_t(row) * size_t(rowBytes)]);
    }
    return planes;
}

uint32_t mix(uint32_t value)
{
    value *= 2246822519u;
    value ^= value >> 13;
    value *= 3266489917u;
    return value ^ (value >> 16);
}

enum class Pattern { EveryColour, Noise, Edges, Extremes, Grey };

std::vector<uint8_t> picture(Pattern pattern, int width, int height)
{
    std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t index = size_t(y) * size_t(width) + size_t(x);
            uint32_t colour = 0;
            switch (pattern) {
            case Pattern::EveryColour:
                colour = uint32_t(index);
                break;
            case Pattern::Noise:
                colour = mix(uint32_t(index) + 1);
                break;
            case Pattern::Edges:
                // Saturated blocks with hard edges both ways, and a noisy band.
                colour = ((x / 7) % 2) != ((y / 5) % 2) ? 0xff2080ffu : 0xffe0c010u;
                if ((x + y) % 29 < 6)
                    colour = mix(uint32_t(x / 3 + y * 1000));
                break;
            case Pattern::Extremes:
                colour = (mix(uint32_t(index) + 7) & 0x010101u) * 255u;
                break;
            case Pattern::Grey:
                colour = 0x010101u * uint32_t((x + y) % 256);
                break;
            }
            const uint32_t word = 0xff000000u | (colour & 0xffffffu);
            std::memcpy(&bgra[index * 4], &word, sizeof word);
        }
    }
    return bgra;
}

// Empty when the two planes are the same, else where and how they first
// differ and how many samples do.
QString difference(const char* name, const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected,
                   int rowBytes)
{
    if (got.size() != expected.size())
        return QStringLiteral("%1: %2 samples, expected %3")
            .arg(QLatin1String(name))
            .arg(got.size())
            .arg(expected.size());
    size_t first = got.size();
    size_t count = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            first = std::min(first, i);
            ++count;
        }
    }
    if (count == 0)
        return QString();
    return QStringLiteral("%1: %2 samples differ, the first at row %3, column %4: %5, swscale %6")
        .arg(QLatin1String(name))
        .arg(count)
        .arg(first / size_t(rowBytes))
        .arg(first % size_t(rowBytes))
        .arg(got[first])
        .arg(expected[first]);
}

QString difference(const Planes& got, const Planes& expected)
{
    QString found = difference("Y", got.y, expected.y, got.width);
    if (found.isEmpty())
        found = difference("U", got.u, expected.u, got.width / 2);
    if (found.isEmpty())
        found = difference("V", got.v, expected.v, got.width / 2);
    return found;
}

} // namespace

class YuvConverterTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesSwscale_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        // 4096 x 4096 holds each of the 2^24 colours once.
        QTest::newRow("every colour") << int(Pattern::EveryColour) << 4096 << 4096 << 0;
        QTest::newRow("noise, 1920x1080") << int(Pattern::Noise) << 1920 << 1080 << 0;
        // Colours at the ends of each channel: the filter's overshoot clips.
        QTest::newRow("extremes, 1280x720, rows padded") << int(Pattern::Extremes) << 1280 << 720 << 32;
        QTest::newRow("hard edges, 642x362 (odd half sides), rows padded by 3")
            << int(Pattern::Edges) << 642 << 362 << 3;
        // The largest sides the exporter allows, each with the other small.
        QTest::newRow("noise, 16384x6") << int(Pattern::Noise) << 16384 << 6 << 0;
        QTest::newRow("noise, 2x16384") << int(Pattern::Noise) << 2 << 16384 << 0;
        // Every low height: the filter reaches past the top and bottom rows,
        // and under 11 rows swscale shortens it. 34 wide: 17 chroma columns,
        // a vector and a tail.
        for (int height = 2; height <= 40; height += 2) {
            QTest::addRow("hard edges, 34x%d", height) << int(Pattern::Edges) << 34 << height << 0;
            QTest::addRow("extremes, 34x%d", height) << int(Pattern::Extremes) << 34 << height << 0;
        }
    }

    void matchesSwscale()
    {
        QFETCH(int, pattern);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
#if !defined(__x86_64__) && !defined(__i386__)
        // Elsewhere swscale's filter down the rows rounds once, not as on x86.
        QSKIP("the converter follows libswscale's x86 arithmetic");
#endif
        const std::vector<uint8_t> bgra = picture(Pattern(pattern), width, height);
        const Planes expected = withSwscale(bgra, width, height);
        const Planes got = withConverter(bgra, width, height, padding);
        const QString found = difference(got, expected);
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    void greyHasNoColour()
    {
        const std::vector<uint8_t> bgra = picture(Pattern::Grey, 512, 64);
        const Planes got = withConverter(bgra, 512, 64);
        for (uint8_t value : got.u)
            QCOMPARE(int(value), 128);
        for (uint8_t value : got.v)
            QCOMPARE(int(value), 128);
        // Black and white at the limited range's ends; the picture is bottom row first.
        const std::vector<uint8_t> black(2 * 2 * 4, 0);
        std::vector<uint8_t> white(2 * 2 * 4, 255);
        QCOMPARE(int(withConverter(black, 2, 2).y[0]), 16);
        QCOMPARE(int(withConverter(white, 2, 2).y[3]), 235);
    }

    void pureColoursTakeTheirValues_data()
    {
        QTest::addColumn<uint>("colour");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        // BT.709 into the limited range: Y = 16 + 219 (0.2126 R + 0.7152 G +
        // 0.0722 B), U and V = 128 + 224 times their weights, each rounded.
        QTest::newRow("red") << 0xffff0000u << 63 << 102 << 240;
        QTest::newRow("green") << 0xff00ff00u << 173 << 42 << 26;
        QTest::newRow("blue") << 0xff0000ffu << 32 << 240 << 118;
    }

    void pureColoursTakeTheirValues()
    {
        QFETCH(uint, colour);
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        const uint32_t word = colour;
        std::vector<uint8_t> picture(4 * 4 * 4);
        for (size_t i = 0; i < picture.size(); i += 4)
            std::memcpy(&picture[i], &word, sizeof word);
        const Planes got = withConverter(picture, 4, 4);
        QCOMPARE(int(got.y[0]), y);
        QCOMPARE(int(got.u[0]), u);
        QCOMPARE(int(got.v[0]), v);
    }

    void rowsRunBottomUp()
    {
        // A white bottom row and black above it: the last luma row is white.
        const int width = 8;
        const int height = 4;
        std::vector<uint8_t> bgra(size_t(width) * height * 4, 0);
        std::fill(bgra.begin(), bgra.begin() + width * 4, uint8_t(255));
        const Planes got = withConverter(bgra, width, height);
        QCOMPARE(int(got.y[0]), 16);
        QCOMPARE(int(got.y[size_t(height - 1) * width]), 235);
    }
};

QTEST_GUILESS_MAIN(YuvConverterTest)
#include "YuvConverterTest.moc"
