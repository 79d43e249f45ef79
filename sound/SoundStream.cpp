// SoundStream: decode-ahead thread, play position and end notification of one MP3 stream.
#include "SoundStream.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <time.h>

namespace {

constexpr double kRate = Mp3Decoder::kRate;

void sleepNs(int64_t ns)
{
    timespec request{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    nanosleep(&request, nullptr);
}

} // namespace

SoundStream::SoundStream()
    : m_chunk(static_cast<size_t>(kChunkFrames) * Mp3Decoder::kChannels)
{
}

SoundStream* SoundStream::open(const char* path)
{
    SoundStream* stream = new SoundStream;
    if (!stream->m_decoder.open(path)) {
        delete stream;
        return nullptr;
    }
    while (stream->m_decodedFrames < kPrefillFrames && !stream->m_decoder.finished())
        stream->decodeAhead();
    if (!stream->m_decoder.sawAudio()) {
        delete stream;
        return nullptr;
    }
    return stream;
}

bool SoundStream::startThread()
{
    if (m_started.exchange(true))
        return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool ok = pthread_create(&thread, &attributes, &SoundStream::threadMain, this) == 0;
    pthread_attr_destroy(&attributes);
    return ok;
}

void SoundStream::setEndCallback(FSOUND_STREAMCALLBACK callback, void* userData)
{
    m_endUserData.store(userData, std::memory_order_relaxed);
    m_endCallback.store(callback, std::memory_order_release);
}

void* SoundStream::threadMain(void* self)
{
    static_cast<SoundStream*>(self)->run();
    return nullptr;
}

void SoundStream::run()
{
    while (!m_superseded.load(std::memory_order_acquire) && !m_decoder.finished()) {
        if (m_ring.writable() < kChunkFrames) {
            // The ring holds ~370 ms; topping it up every 10 ms is plenty and
            // the callback never has to wake us.
            sleepNs(10'000'000);
            continue;
        }
        decodeAhead();
    }
    m_decoder.close();
    m_totalFrames.store(m_decodedFrames, std::memory_order_relaxed);
    m_decodeDone.store(true, std::memory_order_release);

    waitUntilHeard();
    if (m_superseded.load(std::memory_order_acquire))
        return;
    // This thread is the layer's own, so the callback may block (the show
    // sleeps two seconds here) without stalling the device or the GUI.
    const FSOUND_STREAMCALLBACK callback = m_endCallback.load(std::memory_order_acquire);
    if (callback)
        callback(reinterpret_cast<FSOUND_STREAM*>(this), nullptr, 0, m_endUserData.load(std::memory_order_relaxed));
}

void SoundStream::decodeAhead()
{
    const int frames = m_decoder.read(m_chunk.data(), std::min(kChunkFrames, m_ring.writable()));
    if (frames > 0) {
        m_ring.write(m_chunk.data(), frames);
        m_decodedFrames += frames;
    }
}

void SoundStream::waitUntilHeard()
{
    const double total = static_cast<double>(m_decodedFrames);
    while (!m_superseded.load(std::memory_order_acquire)) {
        const double heard = heardFrame(PlayClock::nowNs());
        if (heard >= total)
            return;
        // Sleep to about the predicted end, but re-check at least every 20 ms
        // in case the device stalls.
        const double remaining = heard < 0.0 ? kRate * 0.005 : total - heard;
        const int64_t ns = static_cast<int64_t>(remaining / kRate * 1e9);
        sleepNs(std::clamp<int64_t>(ns, 500'000, 20'000'000));
    }
}

int SoundStream::pull(float* out, int frames, int64_t nowNs, bool& underrun)
{
    // Read the done flag before the ring: if it was set, the ring already holds
    // every remaining frame and a short read is the end, not an underrun.
    const bool done = m_decodeDone.load(std::memory_order_acquire);
    const int got = m_ring.read(out, frames);
    underrun = got < frames && !done && !m_superseded.load(std::memory_order_relaxed);
    m_clock.publish(m_handedFrames, got, nowNs);
    m_handedFrames += got;
    return got;
}

double SoundStream::heardFrame(int64_t nowNs) const
{
    PlayClock::Snapshot snapshot;
    if (!m_clock.read(snapshot))
        return -1.0;
    return PlayClock::heardFrame(snapshot, nowNs, kRate);
}

int SoundStream::positionMs(int64_t nowNs)
{
    const double raw = heardFrame(nowNs);
    if (raw < 0.0)
        return 0;
    if (!m_reporting) {
        m_reporting = true;
        m_reportedFrames = raw;
    } else {
        // Between callbacks the device clock is a staircase with jitter; follow
        // the wall clock and steer towards the device by at most 2 % of the
        // elapsed time, so the reported time moves smoothly and at real-time
        // pace. A big gap (a stall, a late callback) is taken at once, forwards only.
        const double elapsed = static_cast<double>(nowNs - m_reportedNs) * 1e-9 * kRate;
        const double predicted = m_reportedFrames + elapsed;
        const double error = raw - predicted;
        double next;
        if (std::fabs(error) > 0.040 * kRate)
            next = raw;
        else
            next = predicted + std::clamp(error, -0.02 * elapsed, 0.02 * elapsed);
        m_reportedFrames = std::max(m_reportedFrames, next);
    }
    m_reportedNs = nowNs;
    if (m_decodeDone.load(std::memory_order_acquire)) {
        const double total = static_cast<double>(m_totalFrames.load(std::memory_order_relaxed));
        // Once the last frame has been heard the position is the track's length.
        if (raw >= total)
            m_reportedFrames = total;
        m_reportedFrames = std::min(m_reportedFrames, total);
    }
    return static_cast<int>(static_cast<int64_t>(m_reportedFrames) * 1000 / Mp3Decoder::kRate);
}
