// A working folder for export tests that holds the show's images and music
// under data/, as the program expects relative to where it runs.
#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

inline QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

// Copies data/ into dir; false when a file is missing or cannot be copied.
inline bool copyShowData(const QTemporaryDir& dir)
{
    const QDir source(sourceDir() + QStringLiteral("/data"));
    if (!QDir(dir.path()).mkpath(QStringLiteral("data")))
        return false;
    const QStringList files = source.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.mp3")},
                                               QDir::Files);
    if (files.size() != 12)
        return false;
    for (const QString& file : files) {
        if (!QFile::copy(source.filePath(file), dir.filePath(QStringLiteral("data/") + file)))
            return false;
    }
    return true;
}

// Largest channel difference per pixel: its mean, and how many pixels differ by more than `big`.
struct ImageDifference
{
    double mean = 0.0;
    qint64 bigCount = 0;
    int max = 0;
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
