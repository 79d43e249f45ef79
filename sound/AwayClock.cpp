// AwayClock: the free-running clock and the unheard draining of a stream
// while its output's device is away.
#include "sound/AwayClock.h"

#include "sound/HeardClock.h"
#include "sound/PlayClock.h"
#include "sound/SoundStream.h"

#include <algorithm>

namespace {
// A cap no stream reaches: the clock runs on freely.
constexpr int64_t kNoCap = INT64_MAX / 4;
}

void AwayClock::gone(SoundStream* stream)
{
    m_away.store(true, std::memory_order_release);
    if (stream)
        runFree(stream, heardNow(*stream), !stream->paused());
}

void AwayClock::follow(SoundStream* stream)
{
    if (!stream || stream->paused())
        return;
    drainTo(stream, heardNow(*stream));
}

void AwayClock::back(SoundStream* stream)
{
    follow(stream);
    // Music that follows a clock is placed on it again by the output's
    // first write (another device, another latency).
    if (stream)
        stream->placeOnClock();
    m_away.store(false, std::memory_order_release);
}

bool AwayClock::moved(SoundStream* stream, int64_t frame)
{
    if (!isAway())
        return false;
    runFree(stream, frame, !stream->paused());
    return true;
}

void AwayClock::pausing(SoundStream* stream, bool paused)
{
    if (isAway())
        runFree(stream, heardNow(*stream), !paused);
}

int64_t AwayClock::heardNow(const SoundStream& stream)
{
    TimingReport report;
    if (!stream.latestReport(report))
        return stream.handedFrames();
    return static_cast<int64_t>(HeardClock::rawFrames(report, PlayClock::nowNs(), Mp3Decoder::kRate));
}

void AwayClock::drainTo(SoundStream* stream, int64_t frame)
{
    while (stream->handedFrames() < frame) {
        bool underrun = false;
        const int64_t want = std::min<int64_t>(kDrainFrames, frame - stream->handedFrames());
        if (stream->pull(m_drain, static_cast<int>(want), underrun) <= 0)
            break;
    }
}

void AwayClock::runFree(SoundStream* stream, int64_t frame, bool running)
{
    stream->publish(TimingReport{PlayClock::nowNs(), frame, 0, kNoCap, running});
}
