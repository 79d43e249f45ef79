// The colour conversion alone, BGRA to yuv420p: the exporter's YuvConverter
// against libswscale set up as the exporter set it up before (bicubic, BT.709,
// limited range). Prints CPU milliseconds a frame (this thread's CPU time, so
// other work on a shared machine counts less), the median of several runs,
// the two alternating within each run, and checks that both give the same
// bytes.
//
//   bench_yuv [--runs N] [--frames F] [--sizes 1280x720,1920x1080]
#include "BenchOptions.h"
#include "export/media/YuvConverter.h"
#include "Median.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double threadCpuSeconds()
{
    // This clock counts the calling thread alone, so work a converter handed to other threads
    // would be missing from its figure.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A busy picture: smooth gradients with a noisy band, opaque, bottom row first.
std::vector<uint8_t> picture(int width, int height)
{
    std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
    // The fixed seed makes the same picture on every run, so results can be compared between runs.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Unsigned overflow wraps by definition and is part of the generator. The noise below
            // takes the upper three bytes, since the lowest bits of such a generator repeat after
            // short periods.
            state = state * 1664525u + 1013904223u;
            // Diagonal stripes, 20 pixels of noise in every 97 along a row.
            const bool noisy = (x + y) % 97 < 20;
            pixel[0] = noisy ? uint8_t(state >> 8) : uint8_t(x * 255 / width);
            pixel[1] = noisy ? uint8_t(state >> 16) : uint8_t(y * 255 / height);
            // The cast wraps this ramp: x + y = 1020 gives 255, 1024 starts again at 0.
            pixel[2] = noisy ? uint8_t(state >> 24) : uint8_t((x + y) / 4);
            pixel[3] = 255;
        }
    }
    return bgra;
}

// The caller owns the frame and releases it with av_frame_free().
AVFrame* yuvFrame(int width, int height)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // The buffer's layout follows from format, width and height, so they are set first.
    if (av_frame_get_buffer(frame, 0) < 0) {
        std::fprintf(stderr, "bench_yuv: no frame buffer\n");
        std::exit(1);
    }
    return frame;
}

// Expects two frames of equal, even size. Rows are compared one by one because linesize may
// include padding, whose bytes mean nothing.
bool samePlanes(const AVFrame* a, const AVFrame* b)
{
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the rows and columns: 640x360 for a 1280x720 picture.
        const int rows = plane ? a->height / 2 : a->height;
        const int bytes = plane ? a->width / 2 : a->width;
        for (int row = 0; row < rows; ++row) {
            if (std::memcmp(a->data[plane] + size_t(row) * size_t(a->linesize[plane]),
                            b->data[plane] + size_t(row) * size_t(b->linesize[plane]), size_t(bytes))
                != 0)
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options(argc, argv, {"runs", "frames", "sizes"});
    // whole() refuses values below 1, so the division by frames and the medians below have
    // something to work on.
    const int runs = options.whole("runs", 7);
    const int frames = options.whole("frames", 20);
    std::vector<std::pair<int, int>> sizes{{1280, 720}, {1920, 1080}};
    if (options.isSet("sizes")) {
        sizes.clear();
        for (const QString& size : options.text("sizes").split(QLatin1Char(','))) {
            const int width = size.section(QLatin1Char('x'), 0, 0).toInt();
            const int height = size.section(QLatin1Char('x'), 1, 1).toInt();
            // Text that is no number reads as 0 and drops the entry silently. Odd sides are
            // rounded down, 1281x721 to 1280x720, as chroma is halved both ways.
            if (width > 0 && height > 0)
                sizes.emplace_back(width & ~1, height & ~1);
        }
    }

    std::printf("%-10s %12s %12s %8s %s\n", "size", "own ms", "swscale ms", "ratio", "same bytes");
    for (const auto& [width, height] : sizes) {
        const std::vector<uint8_t> bgra = picture(width, height);
        AVFrame* own = yuvFrame(width, height);
        AVFrame* theirs = yuvFrame(width, height);
        YuvConverter converter;
        converter.setSize(width, height);
        SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                            SWS_BICUBIC, nullptr, nullptr, nullptr);
        // Full-range input (1), limited-range output (0), brightness unchanged, contrast and
        // saturation at 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 1, sws_getCoefficients(SWS_CS_ITU709),
                                 0, 0, 1 << 16, 1 << 16);
        // The picture is stored bottom row first, so swscale starts at the last stored row and
        // steps backwards: at 1280x720, from byte 719 * 5120 with stride -5120. The converter gets
        // the start of the buffer instead.
        const uint8_t* source[1] = {bgra.data() + size_t(height - 1) * size_t(width) * 4};
        const int sourceStride[1] = {-width * 4};

        std::vector<double> ownMs, theirMs;
        for (int run = 0; run < runs; ++run) {
            // Setup stays outside the timing. Each pass overwrites the same output frame, so the
            // comparison below sees the last one.
            double started = threadCpuSeconds();
            for (int frame = 0; frame < frames; ++frame)
                converter.convert(bgra.data(), own->data, own->linesize);
            ownMs.push_back((threadCpuSeconds() - started) * 1000.0 / frames);
            started = threadCpuSeconds();
            for (int frame = 0; frame < frames; ++frame)
                sws_scale(scaler, source, sourceStride, 0, height, theirs->data, theirs->linesize);
            theirMs.push_back((threadCpuSeconds() - started) * 1000.0 / frames);
        }
        const double ownMedian = median(ownMs);
        const double theirMedian = median(theirMs);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", width, height);
        // The ratio is swscale's time over ours: 3.00 ms against 1.50 ms prints 2.00, and above 1
        // ours is faster. A "NO" is only printed; the exit status stays 0.
        std::printf("%-10s %12.2f %12.2f %8.2f %s\n", size, ownMedian, theirMedian,
                    ownMedian > 0.0 ? theirMedian / ownMedian : 0.0, samePlanes(own, theirs) ? "yes" : "NO");
        sws_freeContext(scaler);
        av_frame_free(&own);
        av_frame_free(&theirs);
    }
    return 0;
}
