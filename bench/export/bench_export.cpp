// Export speed, side by side in one run: frames per second of drawing alone
// (each frame drawn and read back, as the export does, no encoding), of
// encoding alone (already drawn frames fed to the writer), and of the whole
// --render road with the encoder on its own thread. Reports the median of
// several alternating runs, frames/s and time / span (seconds taken per second
// of video), with libswscale's colour conversion and with our own.
//
//   bench_export [--runs N] [--seconds S] [--from T] [--sizes 1280x720,1920x1080]
//
// Run from a folder that holds data/ (scripts/bench does), with no display needed.
#include "BenchOptions.h"
#include "export/media/FrameQueue.h"
#include "export/draw/FrameRenderer.h"
#include "export/media/MediaWriter.h"
#include "export/media/MusicTrack.h"
#include "export/OutputFile.h"
#include "export/ShowExporter.h"
#include "show/Gorvak.h"
#include "Median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// The exporter with its per-frame inputs open to the drawing-alone loop.
class BenchExporter : public ShowExporter
{
public:
    using ShowExporter::ShowExporter;
    using ShowExporter::prepareFrame;
};

// CPU time of the whole process, every thread, in seconds: on a shared machine
// it shows what each road costs better than the frame rate does.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}


struct Options
{
    int runs = 5;
    double seconds = 1.0;
    // The band, the bouncing logo, the star, spectrum and noise: a busy moment.
    double from = 30.0;
    std::vector<QSize> sizes{QSize(1280, 720), QSize(1920, 1080)};
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const BenchOptions given(argc, argv, {"runs", "seconds", "from", "sizes"});
    options.runs = given.whole("runs", options.runs);
    options.seconds = given.number("seconds", options.seconds);
    options.from = given.number("from", options.from);
    if (given.isSet("sizes")) {
        options.sizes.clear();
        for (const QString& size : given.text("sizes").split(QLatin1Char(','))) {
            const QStringList sides = size.split(QLatin1Char('x'));
            options.sizes.emplace_back(sides.value(0).toInt(), sides.value(1).toInt());
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    QApplication app(argc, argv);
    FrameRenderer renderer;
    BenchExporter exporter(&renderer);
    QTemporaryDir out;
    MusicTrack music;
    QString error;
    if (!music.load(Gorvak::musicPath(QStringLiteral("data")), &error)) {
        std::fprintf(stderr, "bench_export: %s\n", qPrintable(error));
        return 1;
    }

    constexpr int fps = 60;
    const int frames = int(options.seconds * fps);
    // Each road that converts colour runs twice in every run, alternately:
    // with libswscale (KALMORIX_EXPORT_SWSCALE set) and with our own conversion.
    const char* const conversions[] = {"swscale", "own"};
    std::printf("%d frames at %d frames/s from %.1f s, %d runs each, medians; drawing = draw + read back;\n"
                "time/span = seconds taken per second of video (<= 1.0: faster than the show plays)\n",
                frames, fps, options.from, options.runs);
    std::printf("%-10s %-8s %9s %9s %9s %10s %10s %9s %9s %9s\n", "size", "convert", "draw f/s", "enc f/s",
                "rend f/s", "draw t/s", "rend t/s", "draw cpu", "enc cpu", "rend cpu");
    for (const QSize& size : options.sizes) {
        ExportSettings settings;
        settings.file = out.filePath(QStringLiteral("bench.mp4"));
        settings.size = size;
        settings.fps = fps;
        settings.from = options.from;
        settings.to = options.from + options.seconds;
        // Warm up: open the renderer at this size and let llvmpipe build its state.
        if (exporter.renderVideo(settings) != 0)
            return 1;

        std::vector<double> drawing;
        std::vector<double> drawCpu;
        std::vector<double> encoding[2];
        std::vector<double> rendering[2];
        std::vector<double> encodeCpu[2];
        std::vector<double> renderCpu[2];
        std::vector<unsigned char> pixels(size_t(size.width()) * size_t(size.height()) * 4);
        // A few distinct drawn frames for the encoder-alone runs.
        std::vector<std::vector<unsigned char>> drawn;
        for (int run = 0; run < options.runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            double cpu = processCpuSeconds();
            for (int n = 0; n < frames; ++n) {
                const double seconds = options.from + double(n) / fps;
                exporter.prepareFrame(seconds);
                if (!renderer.draw(seconds, &error) || !renderer.read(pixels.data(), &error)) {
                    std::fprintf(stderr, "bench_export: %s\n", qPrintable(error));
                    return 1;
                }
                if (run == 0 && n % 8 == 0)
                    drawn.push_back(pixels);
            }
            drawing.push_back(frames / (timer.nsecsElapsed() * 1e-9));
            drawCpu.push_back((processCpuSeconds() - cpu) * 1000.0 / frames);

            for (int conversion = 0; conversion < 2; ++conversion) {
                // Odd runs start with the other conversion, so neither always goes first.
                const int which = (conversion + run) % 2;
                if (which == 0)
                    qputenv("KALMORIX_EXPORT_SWSCALE", "1");
                else
                    qunsetenv("KALMORIX_EXPORT_SWSCALE");
                MediaWriter writer;
                MediaWriter::Settings media;
                media.size = size;
                media.fps = fps;
                media.music = &music;
                media.firstSample = int64_t(options.from * MusicTrack::kRate);
                media.sampleCount = int64_t(frames) * MusicTrack::kRate / fps;
                OutputFile encoded(out.filePath(QStringLiteral("encoded.mp4")));
                timer.restart();
                cpu = processCpuSeconds();
                if (!encoded.create(&error) || !writer.open(encoded.path(), encoded.descriptor(), media, &error))
                    return 1;
                for (int n = 0; n < frames; ++n) {
                    if (!writer.writeVideoFrame(drawn[size_t(n) % drawn.size()].data(), &error))
                        return 1;
                }
                if (!writer.finish(&error) || !encoded.commit(&error))
                    return 1;
                encoding[which].push_back(frames / (timer.nsecsElapsed() * 1e-9));
                encodeCpu[which].push_back((processCpuSeconds() - cpu) * 1000.0 / frames);

                timer.restart();
                cpu = processCpuSeconds();
                if (exporter.renderVideo(settings) != 0)
                    return 1;
                rendering[which].push_back(frames / (timer.nsecsElapsed() * 1e-9));
                renderCpu[which].push_back((processCpuSeconds() - cpu) * 1000.0 / frames);
            }
            qunsetenv("KALMORIX_EXPORT_SWSCALE");
        }
        for (int which = 0; which < 2; ++which) {
            std::printf("%4dx%-5d %-8s %9.1f %9.1f %9.1f %10.2f %10.2f %9.1f %9.1f %9.1f\n", size.width(),
                        size.height(), conversions[which], median(drawing), median(encoding[which]),
                        median(rendering[which]), fps / median(drawing), fps / median(rendering[which]),
                        median(drawCpu), median(encodeCpu[which]), median(renderCpu[which]));
        }
        std::fflush(stdout);
    }
    return 0;
}
