// Test helper: the show on whatever platform the environment picks, held at
// one moment with the show test's fixed spectrum and random steps. Prints the
// platform's name, writes the stage's framebuffer (400 x 300) to a PNG, then
// keeps the window up until killed or, with "--quit", ends.
//
//   kalmorix-wayland-frame DATA_DIR MILLISECONDS OUT.png [--quit]
#include "show/Gorvak.h"
#include "support/ReferenceFrames.h"
#include "textures/KvexTextureManager.h"

#include <QApplication>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace {

class HeldShow : public Gorvak
{
public:
    HeldShow(const QString& dataDir, int milliseconds)
        : Gorvak(dataDir)
        , m_milliseconds(milliseconds)
    {
    }

    double currentTime() override { return clockFromMilliseconds(m_milliseconds); }

private:
    int m_milliseconds = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fputs("usage: kalmorix-wayland-frame DATA_DIR MILLISECONDS OUT.png [--quit]\n", stderr);
        return 2;
    }
    useReferenceInputs();
    HeldShow show(args[1], args[2].toInt());
    show.setWindowTitle(QStringLiteral("KALMORIX"));
    show.resize(400, 300);
    show.show();
    if (!QTest::qWaitForWindowExposed(&show) || !show.isValid()) {
        std::fputs("kalmorix-wayland-frame: the window was never exposed\n", stderr);
        return 1;
    }
    // A picture still being read is left out of a frame.
    if (!QTest::qWaitFor([] { return !KvexTextureManager::takePendingReads(); }, 60000)) {
        std::fputs("kalmorix-wayland-frame: the pictures were never read\n", stderr);
        return 1;
    }
    s_referenceRandom = 0;
    const QImage frame = show.grabFramebuffer();
    if (!show.isGLReady() || !frame.save(args[3])) {
        std::fputs("kalmorix-wayland-frame: no frame\n", stderr);
        return 1;
    }
    std::printf("%s\n", qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    if (args.contains(QStringLiteral("--quit")))
        return 0;
    return app.exec();
}
