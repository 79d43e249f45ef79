#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Procedural artwork for the show. Every picture is drawn with QPainter or
// computed pixel by pixel; text uses the DejaVu Sans font that ships with
// Debian. Random elements come from fixed seeds, so the output is the same on
// every run.
class ImageArt
{
public:
    explicit ImageArt(const QString &dataDir);

    // Writes every picture the show reads (show/ShowFiles.h) under its file
    // name; returns false (after printing the reason) if one cannot be saved.
    // Every picture has its art here: the generator does not compile otherwise.
    bool writeAll();

    // Saves a PNG copy of every image into dir, for looking at the JPEGs.
    bool writePreviews(const QString &dir) const;

    // The program's desktop icon, size x size pixels: the logo's emblem.
    static QImage icon(int size);

    // The faces of DejaVu Sans the art is drawn in that this machine lacks,
    // by name ("DejaVu Sans Condensed Bold"): Qt would draw others in
    // their place, and the pictures would not be the show's.
    static QStringList missingFaces();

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

    // One picture's art, by the name the picture is registered under.
    struct Art
    {
        const char *name;
        QImage (*draw)(ImageArt &art);
    };

    // The picture registered as `name` (ShowFiles), drawn.
    QImage draw(const char *name);
    // The background, drawn once for it and its two variants.
    const QImage &plainBackground();
    bool save(const QImage &image, const QString &name);

    QString m_dataDir;
    QImage m_background;
    QStringList m_written;
};
