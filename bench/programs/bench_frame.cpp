// Frame cost of the show's full scene at busy moments against an empty stage
// measured in the same run, the CPU time of the scene's own work per frame, and
// the image work that start-up does (decoding, loadImage, texture upload).
//
// Runs in a temporary directory that holds only the show's images, so the
// scene is complete but no music opens: the clock is set by the benchmark and
// the spectrum is a fixed busy curve given through the sound layer's override.
#include "scene/KvexNode.h"
#include "show/Gorvak.h"
#include "show/ShowFiles.h"
#include "sound/SoundSeams.h"
#include "textures/KvexTexture.h"
#include "BenchShow.h"
#include "Median.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// The show's pictures, as paths from the folder holding data/.
QStringList imagePaths()
{
    QStringList paths;
    for (const ShowFiles::Picture& picture : ShowFiles::kPictures)
        paths << QStringLiteral("data/") + QLatin1String(picture.file);
    return paths;
}

// A stage with no nodes whose frame is only the clear: the rasteriser's floor.
class EmptyStage : public KvexWidget
{
public:
    // The show's animators are registered process-wide; an empty frame runs none.
    void advanceFrame() override {}

    void frame()
    {
        makeCurrent();
        paintGL();
        glFinish();
    }
};

BenchShow* s_scene = nullptr;
EmptyStage* s_empty = nullptr;

void showAt(QOpenGLWidget* widget, int width, int height)
{
    if (widget->size() != QSize(width, height) || !widget->isVisible()) {
        widget->resize(width, height);
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget))
            qWarning("bench_frame: the stage window was never exposed.");
        QApplication::processEvents();
    }
    // Draws once through Qt so the framebuffer object has its final size.
    widget->grabFramebuffer();
}

// The dynamic class of a node (most effects carry no Q_OBJECT of their own).
std::string className(const QObject* object)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status);
    const std::string result = status == 0 ? name : typeid(*object).name();
    std::free(name);
    return result;
}


double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Args: width, height, show time in ms. Each iteration draws one scene frame
// (timed) and one empty frame at the same size, so the ratio is taken under
// the same load on this shared machine.
void BM_Frame(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    showAt(s_scene, width, height);
    showAt(s_empty, width, height);
    s_scene->setTime(double(state.range(2)) * 0.001);

    std::vector<double> scene;
    std::vector<double> empty;
    for (auto _ : state) {
        const double t0 = wallSeconds();
        s_scene->frame();
        const double t1 = wallSeconds();
        s_empty->frame();
        const double t2 = wallSeconds();
        state.SetIterationTime(t1 - t0);
        scene.push_back((t1 - t0) * 1e3);
        empty.push_back((t2 - t1) * 1e3);
    }
    const double sceneMs = median(scene);
    const double emptyMs = median(empty);
    state.counters["scene_ms"] = sceneMs;
    state.counters["empty_ms"] = emptyMs;
    state.counters["ratio"] = emptyMs > 0.0 ? sceneMs / emptyMs : 0.0;
}

// Args: width, height, show time in ms. The scene's own CPU time on the calling
// thread per frame, up to the flush; the clear before and the finish after are
// not counted. Counters split off the clock and animators, and give each node's
// own share. With GALLIUM_NOOP=1 Mesa's front end still runs but nothing is
// rasterised or binned, which leaves the scene's own work plus the GL calls.
void BM_SceneCpu(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    showAt(s_scene, width, height);
    s_scene->setTime(double(state.range(2)) * 0.001);

    std::vector<double> total;
    std::vector<double> advance;
    // Per node, in drawing order, named by class.
    std::vector<std::pair<std::string, std::vector<double>>> perNode;
    for (QObject* child : s_scene->children()) {
        if (qobject_cast<KvexNode*>(child))
            perNode.push_back({std::to_string(perNode.size()) + "_" + className(child), {}});
    }
    for (auto _ : state) {
        s_scene->makeCurrent();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const double t0 = threadCpuSeconds();
        s_scene->advanceFrame();
        const double t1 = threadCpuSeconds();
        int k = 0;
        double tp = threadCpuSeconds();
        for (QObject* child : s_scene->children()) {
            if (auto* node = qobject_cast<KvexNode*>(child)) {
                node->render();
                const double tn = threadCpuSeconds();
                perNode[size_t(k++)].second.push_back((tn - tp) * 1e6);
                tp = tn;
            }
        }
        const double t2 = threadCpuSeconds();
        glFinish();
        state.SetIterationTime(t2 - t0);
        total.push_back((t2 - t0) * 1e6);
        advance.push_back((t1 - t0) * 1e6);
    }
    state.counters["cpu_us"] = median(total);
    state.counters["advance_us"] = median(advance);
    for (const auto& [name, values] : perNode)
        state.counters["us_node" + name] = median(values);
}

// Start-up's image work, over all the show's images.
void BM_DecodeImages(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : imagePaths()) {
            QImage image(path);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void BM_LoadImages(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : imagePaths()) {
            const QImage image = loadImage(path);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void BM_UploadTextures(benchmark::State& state)
{
    std::vector<QImage> images;
    for (const QString& path : imagePaths())
        images.push_back(loadImage(path));
    s_empty->makeCurrent();
    for (auto _ : state) {
        for (const QImage& image : images) {
            auto* texture = new KvexTexture(image, QStringLiteral("bench"));
            texture->retain();
            texture->makeGLTexture();
            texture->release();
        }
        glFinish();
    }
}

void frameArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& size : {std::pair{800, 600}, std::pair{1920, 1080}}) {
        for (int ms : {22000, 27000, 32000, 40000, 47000})
            b->Args({size.first, size.second, ms});
    }
    b->ArgNames({"w", "h", "ms"});
}

} // namespace

BENCHMARK(BM_Frame)->Apply(frameArgs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneCpu)->Apply(frameArgs)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadTextures)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Only the images: without the music file the show opens no stream.
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("data"));
    for (const QString& name : imagePaths())
        QFile::copy(QStringLiteral(KALMORIX_SOURCE_DIR "/") + name, dir.filePath(name));
    QDir::setCurrent(dir.path());

    // A busy spectrum: tall bars in the bass falling off towards the treble.
    static float bands[512];
    for (int i = 0; i < 512; ++i)
        bands[i] = float(0.6 * std::exp(-i / 60.0) + 0.02);
    sound::setSpectrumOverride(bands);

    BenchShow scene;
    EmptyStage empty;
    s_scene = &scene;
    s_empty = &empty;
    showAt(s_scene, 800, 600);
    showAt(s_empty, 800, 600);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
