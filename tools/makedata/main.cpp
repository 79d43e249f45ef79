// kalmorix-makedata: draws the show's images and synthesises its music.
//
//   kalmorix-makedata --images DIR --wav FILE [--preview DIR] [--icon FILE]
//   kalmorix-makedata --music-name     (prints the music's file name in data/)
//
// Images are written straight into DIR (normally data/); the music is written
// as a 16-bit 44.1 kHz stereo WAV for tools/make-data to encode to MP3; the
// desktop icon is a 256 x 256 PNG.
// Needs a QGuiApplication for fonts; run with QT_QPA_PLATFORM=offscreen.

#include "ImageArt.h"
#include "Synth.h"
#include "show/ShowFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <thread>

namespace {

void usage()
{
    std::fprintf(stderr, "usage: kalmorix-makedata [--images DIR] [--wav FILE] [--preview DIR] [--icon FILE]\n"
                         "       kalmorix-makedata --music-name\n");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QString imageDir, wavPath, previewDir, iconPath;
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == QLatin1String("--music-name")) {
        std::printf("%s\n", ShowFiles::kMusic);
        return 0;
    }
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (i + 1 < args.size() && a == QLatin1String("--images"))
            imageDir = args[++i];
        else if (i + 1 < args.size() && a == QLatin1String("--wav"))
            wavPath = args[++i];
        else if (i + 1 < args.size() && a == QLatin1String("--preview"))
            previewDir = args[++i];
        else if (i + 1 < args.size() && a == QLatin1String("--icon"))
            iconPath = args[++i];
        else {
            usage();
            return 2;
        }
    }
    if (imageDir.isEmpty() && wavPath.isEmpty() && iconPath.isEmpty()) {
        usage();
        return 2;
    }

    if (!imageDir.isEmpty() || !iconPath.isEmpty()) {
        const QStringList missing = ImageArt::missingFaces();
        if (!missing.isEmpty()) {
            std::fprintf(stderr,
                         "kalmorix-makedata: the %s %s %s not installed (Debian: fonts-dejavu-core, "
                         "fonts-dejavu-extra)\n",
                         missing.size() == 1 ? "font" : "fonts", qPrintable(missing.join(QStringLiteral(", "))),
                         missing.size() == 1 ? "is" : "are");
            return 1;
        }
    }

    QElapsedTimer total;
    total.start();

    // The music renders on a second thread while the images are drawn.
    Synth synth;
    double musicSeconds = 0.0;
    std::thread music;
    if (!wavPath.isEmpty()) {
        music = std::thread([&synth, &musicSeconds] {
            QElapsedTimer timer;
            timer.start();
            synth.render();
            musicSeconds = timer.elapsed() / 1000.0;
        });
    }

    bool ok = true;
    if (!imageDir.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        QDir().mkpath(imageDir);
        std::printf("images -> %s\n", qPrintable(imageDir));
        ImageArt art(imageDir);
        ok = art.writeAll();
        if (ok && !previewDir.isEmpty() && !art.writePreviews(previewDir)) {
            std::fprintf(stderr, "kalmorix-makedata: cannot write previews to %s\n", qPrintable(previewDir));
            ok = false;
        }
        std::printf("images done in %.2f s\n", timer.elapsed() / 1000.0);
    }

    if (!iconPath.isEmpty()) {
        if (ImageArt::icon(256).convertToFormat(QImage::Format_ARGB32).save(iconPath, "PNG", 9)) {
            std::printf("icon -> %s\n", qPrintable(iconPath));
        } else {
            std::fprintf(stderr, "kalmorix-makedata: cannot write %s\n", qPrintable(iconPath));
            ok = false;
        }
    }

    if (music.joinable()) {
        music.join();
        std::printf("music: %.1f s at %d Hz rendered in %.2f s (peak before normalising %.3f)\n",
                    double(synth.frames()) / synth.sampleRate(), synth.sampleRate(), musicSeconds,
                    synth.rawPeak());
        if (!synth.writeWav(wavPath)) {
            std::fprintf(stderr, "kalmorix-makedata: cannot write %s\n", qPrintable(wavPath));
            ok = false;
        } else {
            std::printf("music -> %s\n", qPrintable(wavPath));
        }
    }
    std::printf("total %.2f s\n", total.elapsed() / 1000.0);
    return ok ? 0 : 1;
}
