// The stage's own work in a frame of the show, beside what the scene draws:
// heap allocations per frame, counted here, and instructions, counted by
// callgrind in drawCountedFrames (scripts/bench stage). The show's full
// scene at a moment whose back layers stand still, its clock set here, no music.
//
//   stage_harness [--frames N] [--ms T] [--width W] [--height H]
#include "BenchOptions.h"
#include "BenchShow.h"
#include "show/Gorvak.h"
#include "show/ShowFiles.h"
#include "sound/SoundSeams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Every heap allocation of the process is counted. glibc's own entry points
// do the work; nothing else changes.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
}

namespace {

std::atomic<long> s_allocations{0};

} // namespace

extern "C" void* malloc(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

namespace {

// The frames counted; callgrind counts only inside this function
// (--toggle-collect).
__attribute__((noinline)) long drawCountedFrames(BenchShow& show, int frames)
{
    const long before = s_allocations.load();
    for (int i = 0; i < frames; ++i)
        show.frame();
    return s_allocations.load() - before;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options(argc, argv, {"frames", "ms", "width", "height"});
    const int frames = options.whole("frames", 300);
    const double ms = options.number("ms", 40000);
    const int width = options.whole("width", 800);
    const int height = options.whole("height", 600);

    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    QApplication app(argc, argv);

    // Only the pictures: without the music file the show opens no stream.
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("data"));
    for (const ShowFiles::Picture& picture : ShowFiles::kPictures) {
        const QString name = QStringLiteral("data/") + QLatin1String(picture.file);
        QFile::copy(QStringLiteral(KALMORIX_SOURCE_DIR "/") + name, dir.filePath(name));
    }
    QDir::setCurrent(dir.path());
    static float bands[512];
    for (int i = 0; i < 512; ++i)
        bands[i] = float(0.6 * std::exp(-i / 60.0) + 0.02);
    sound::setSpectrumOverride(bands);

    BenchShow show;
    show.setFrozen(true);
    show.resize(width, height);
    show.show();
    if (!QTest::qWaitForWindowExposed(&show)) {
        std::fprintf(stderr, "stage_harness: the window was never exposed\n");
        return 1;
    }
    show.setTime(ms * 0.001);
    // Every picture up and the back layer cache filled before counting.
    for (int i = 0; i < 100; ++i) {
        show.grabFramebuffer();
        QApplication::processEvents();
    }

    const long allocations = drawCountedFrames(show, frames);
    std::printf("frames %d at %.3f s, %dx%d: %.2f heap allocations a frame (%ld in all)\n", frames, ms * 0.001,
                width, height, double(allocations) / frames, allocations);
    return 0;
}
