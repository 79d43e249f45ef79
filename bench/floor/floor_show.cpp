// The show started the way main() starts it, with its buffer swaps watched.
// With --seconds S, once the first frame is on screen the show's clock jumps to
// --at T (seconds of the show) and runs on in real time while frames are timed.
//
//   floor_show [--seconds S] [--at T]     (from a directory that holds data/)
#include "app/Gorvak.h"
#include "app/QuitRequest.h"
#include "SwapProbe.h"

#include "sound/fsound.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// After the first swap the clock reads from a fixed point of the show on.
class ProbedShow : public Gorvak
{
public:
    ProbedShow(double measureSeconds, double at)
        : m_probe(this, measureSeconds)
        , m_at(at)
    {
    }

    double currentTime() override
    {
        if (m_at < 0.0 || m_probe.firstSwapNs() == 0)
            return Gorvak::currentTime();
        return m_at + double(SwapProbe::monotonicNs() - m_probe.firstSwapNs()) * 1e-9;
    }

private:
    SwapProbe m_probe;
    double m_at = -1.0;
};

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0.0;
    double at = -1.0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--at") == 0)
            at = std::atof(argv[i + 1]);
    }
    QSurfaceFormat::setDefaultFormat(KvexWidget::defaultFormat());

    SwapProbe::mark("main");
    QApplication app(argc, argv);
    SwapProbe::mark("qapplication");
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    if (!FSOUND_Init(44100, 32, 0)) {
        std::fputs("FMOD failed to init, aborting.\n", stderr);
        return 1;
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    QuitRequest::open(&app);
    {
        ProbedShow show(seconds, at);
        SwapProbe::mark("constructed");
        show.setWindowTitle(QStringLiteral("KALMORIX"));
        show.resize(800, 600);
        show.showFullScreen();
        SwapProbe::mark("shown");
        app.exec();
        QuitRequest::close();
    }
    return 0;
}
