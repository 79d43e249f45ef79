// Test pictures with a distinct colour in each quadrant, so that a flip, a
// mirror or a swap of colour channels shows, and tolerant colour comparison
// for pixels read back from a frame.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <cstdlib>

namespace testimages {

inline constexpr QRgb topLeft = 0xFFFF0000u;     // red
inline constexpr QRgb topRight = 0xFF00FF00u;    // green
inline constexpr QRgb bottomLeft = 0xFF0000FFu;  // blue
inline constexpr QRgb bottomRight = 0xFFFFFF00u; // yellow

// A w x h picture split into four quadrants of the colours above; the left
// half is w / 2 columns wide, the top half h / 2 rows high.
inline QImage quadrants(int w, int h, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            const bool top = y < h / 2;
            image.setPixel(x, y, top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight));
        }
    }
    return image;
}

// Opaque random colours from a fixed seed: a picture that compresses badly,
// so that reading it back takes a while.
inline QImage noise(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (seed >> 8);
        }
    }
    return image;
}

// Colour channels within tolerance of each other; alpha is ignored.
inline bool colorNear(QRgb actual, QRgb expected, int tolerance = 2)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

inline QByteArray describe(QRgb actual, QRgb expected)
{
    return QByteArray("got rgb(") + QByteArray::number(qRed(actual)) + ',' + QByteArray::number(qGreen(actual))
        + ',' + QByteArray::number(qBlue(actual)) + "), expected rgb(" + QByteArray::number(qRed(expected))
        + ',' + QByteArray::number(qGreen(expected)) + ',' + QByteArray::number(qBlue(expected)) + ')';
}

} // namespace testimages

// Compares two colours channel by channel within a tolerance, naming both on failure.
#define KALMORIX_COMPARE_COLOR(actual, expected, tolerance)                                             \
    do {                                                                                                \
        const QRgb actual_ = (actual);                                                                  \
        const QRgb expected_ = (expected);                                                              \
        QVERIFY2(testimages::colorNear(actual_, expected_, (tolerance)),                                \
                 testimages::describe(actual_, expected_).constData());                                 \
    } while (false)
