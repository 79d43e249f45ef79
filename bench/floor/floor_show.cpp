// The show started the way main() starts it, with its buffer swaps watched.
// With --seconds S, once the first frame is on screen the show's clock jumps to
// --at T (seconds of the show) and runs on in real time while frames are timed.
//
//   floor_show [--seconds S] [--at T]     (from a directory that holds data/)
#include "BenchOptions.h"
#include "programs/ShowStartup.h"
#include "show/Gorvak.h"
#include "show/Transport.h"
#include "SwapProbe.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// After the first swap the clock reads from a fixed point of the show on.
class ProbedShow : public Gorvak
{
public:
    ProbedShow(const QString& dataDir, Transport* transport, double measureSeconds, double at)
        : Gorvak(dataDir, 0.0, transport)
        , m_probe(this, measureSeconds)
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
    const BenchOptions options(argc, argv, {"seconds", "at"});
    const double seconds = options.number("seconds", 0.0);
    const double at = options.number("at", -1.0);
    SwapProbe::mark("main");
    const auto makeShow = [seconds, at](const QString& dataDir, double, Transport* transport) {
        return std::make_unique<ProbedShow>(dataDir, transport, seconds, at);
    };
    const auto markStep = [](ShowStartup::Step step, Gorvak*) {
        switch (step) {
        case ShowStartup::Step::Application:
            SwapProbe::mark("qapplication");
            break;
        case ShowStartup::Step::Sound:
            SwapProbe::mark("sound");
            break;
        case ShowStartup::Step::Constructed:
            SwapProbe::mark("constructed");
            break;
        case ShowStartup::Step::Shown:
            SwapProbe::mark("shown");
            break;
        case ShowStartup::Step::Finished:
            break;
        }
    };
    return ShowStartup::run(argc, argv, ShowStartup::Settings(), makeShow, markStep);
}
