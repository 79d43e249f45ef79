#pragma once

#include <QImage>
#include <QString>

// Procedural artwork for the show. Every picture is drawn with QPainter or
// computed pixel by pixel; text uses the DejaVu Sans font that ships with
// Debian. Random elements come from fixed seeds, so the output is the same on
// every run.
class ImageArt
{
public:
    explicit ImageArt(const QString &dataDir);

    // Writes all eleven images; returns false (after printing the reason) if
    // any of them cannot be saved.
    bool writeAll();

    // Saves a PNG copy of every image into dir, for looking at the JPEGs.
    bool writePreviews(const QString &dir) const;

    // The program's desktop icon, size x size pixels: the logo's emblem.
    static QImage icon(int size);

private:
    static QImage briselGorvak();
    static QImage star();
    static QImage mascot();
    static QImage zub();
    static QImage wordGorvak();
    static QImage wordLinux();
    static QImage wordKalmorix();
    static QImage background();
    static QImage backgroundShifted(const QImage &bg);
    static QImage backgroundHighlight(const QImage &bg);
    static QImage noise();

    bool save(const QImage &image, const QString &name);

    QString m_dataDir;
    QStringList m_written;
};
