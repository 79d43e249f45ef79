// Compares two pictures the way the show's frame tests do, allowing the
// software rasteriser's small differences.
#pragma once

#include <QImage>

// Largest channel difference per pixel: its mean, its maximum, and how many
// pixels differ by more than `big`.
struct ImageDifference
{
    double mean = 0.0;
    qint64 bigCount = 0;
    int max = 0;

    // Small differences come from the software rasteriser; a wrong layer,
    // texture or position changes far more.
    bool isClose(const QSize& size) const { return mean < 1.0 && bigCount <= qint64(size.width()) * size.height() / 1000; }
};

inline ImageDifference compareImages(const QImage& first, const QImage& second, int big = 24)
{
    ImageDifference result;
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size()) {
        result.mean = 255.0;
        result.bigCount = qint64(a.width()) * a.height();
        result.max = 255;
        return result;
    }
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = qMax(qAbs(qRed(p[x]) - qRed(q[x])),
                               qMax(qAbs(qGreen(p[x]) - qGreen(q[x])), qAbs(qBlue(p[x]) - qBlue(q[x]))));
            result.max = qMax(result.max, d);
            sum += d;
            result.bigCount += d > big;
        }
    }
    result.mean = a.isNull() ? 0.0 : double(sum) / (double(a.width()) * a.height());
    return result;
}
