// SoundStream: decode-ahead thread, heard position, spectrum history and end
// notification of one MP3 stream.
#include "sound/SoundStream.h"

#include "sound/OutputGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    , m_history(new std::atomic<float>[kHistoryFrames])
{
    for (int i = 0; i < kHistoryFrames; ++i)
        m_history[i].store(0.0f, std::memory_order_relaxed);
}

SoundStream* SoundStream::open(const char* path)
{
    SoundStream* stream = new SoundStream;
    if (!stream->m_decoder.open(path)) {
        delete stream;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(stream->m_decodeMutex);
        while (stream->m_decodedFrames < kPrefillFrames && !stream->m_decoder.finished())
            stream->decodeAhead();
    }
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
    // Set once the end was reported; a seek that lands before the end (a new
    // m_seeksBack) arms the report again.
    bool reported = false;
    uint64_t seeksAtReport = 0;
    while (!m_superseded.load(std::memory_order_acquire)) {
        int64_t sleep = 10'000'000;
        {
            std::unique_lock<std::mutex> lock(m_decodeMutex);
            if (!m_decoder.finished()) {
                // The ring holds ~370 ms; topping it up every 10 ms is plenty
                // and the output never has to wake us.
                if (m_rings[m_fillRing].writable() >= kChunkFrames) {
                    decodeAhead();
                    continue;
                }
            } else if (!m_ringDone[m_fillRing].load(std::memory_order_relaxed)) {
                m_totalFrames.store(m_decodedFrames, std::memory_order_relaxed);
                m_ringDone[m_fillRing].store(true, std::memory_order_release);
            }
        }
        // Read before the position: a seek after this read is seen next time.
        const uint64_t seeks = m_seeksBack.load(std::memory_order_acquire);
        if (reported && seeks != seeksAtReport)
            reported = false;
        if (decodeDone()) {
            const double total = static_cast<double>(m_totalFrames.load(std::memory_order_relaxed));
            const double heard = rawHeard(PlayClock::nowNs());
            // Never while paused: the pause holds the end back too.
            if (heard >= total && !paused() && !reported) {
                reported = true;
                seeksAtReport = seeks;
                m_endHeardNs.store(PlayClock::nowNs(), std::memory_order_release);
                // This thread is the layer's own, so the callback may block
                // (the show sleeps two seconds here) without stalling the
                // output or the GUI.
                const FSOUND_STREAMCALLBACK callback = m_endCallback.load(std::memory_order_acquire);
                if (callback)
                    callback(reinterpret_cast<FSOUND_STREAM*>(this), nullptr, 0,
                             m_endUserData.load(std::memory_order_relaxed));
                continue;
            }
            // Sleep to about the predicted end, re-checking at least every
            // 10 ms in case the output stalls, pauses or seeks.
            if (heard < total) {
                const double remaining = heard < 0.0 ? kRate * 0.005 : total - heard;
                sleep = std::clamp<int64_t>(static_cast<int64_t>(remaining / kRate * 1e9), 500'000, 10'000'000);
            }
        }
        sleepNs(sleep);
    }
}

void SoundStream::decodeAhead()
{
    SampleRing& ring = m_rings[m_fillRing];
    const int frames = m_decoder.read(m_chunk.data(), std::min(kChunkFrames, ring.writable()));
    if (frames > 0) {
        ring.write(m_chunk.data(), frames);
        m_decodedFrames += frames;
    }
}

int SoundStream::pull(float* out, int frames, bool& underrun)
{
    followLineChange();
    if (m_following) {
        // Taken at the rate it stands at (the output away, draining unheard).
        const DriftResampler::Source source{&SoundStream::readRing, &SoundStream::ringDone, this};
        bool ended = false;
        const int got = m_resampler.produce(out, frames, 1.0, source, ended);
        underrun = got < frames && !ended && !m_superseded.load(std::memory_order_relaxed);
        handOn(out, got);
        return got;
    }
    // Read the done flag before the ring: if it was set, the ring already holds
    // every remaining frame and a short read is the end, not an underrun.
    const int ring = m_playRing.load(std::memory_order_relaxed);
    const bool done = m_ringDone[ring].load(std::memory_order_acquire);
    const int got = m_rings[ring].read(out, frames);
    underrun = got < frames && !done && !m_superseded.load(std::memory_order_relaxed);
    const int64_t start = m_handedFrames.load(std::memory_order_relaxed);
    remember(out, got, start);
    // The volume applies to what is heard, not to the spectrum's history.
    OutputGain::apply(out, got * Mp3Decoder::kChannels);
    m_handedFrames.store(start + got, std::memory_order_release);
    return got;
}

void SoundStream::remember(const float* frames, int count, int64_t first)
{
    for (int i = 0; i < count; ++i) {
        const float mono = 0.5f * (frames[2 * i] + frames[2 * i + 1]);
        m_history[(first + i) & (kHistoryFrames - 1)].store(mono, std::memory_order_relaxed);
    }
}

int SoundStream::readRing(void* self, float* out, int frames)
{
    auto* stream = static_cast<SoundStream*>(self);
    const int got = stream->m_rings[stream->m_playRing.load(std::memory_order_relaxed)].read(out, frames);
    const int64_t start = stream->m_readFrames;
    stream->remember(out, got, start);
    stream->m_readFrames = start + got;
    return got;
}

bool SoundStream::ringDone(void* self)
{
    auto* stream = static_cast<SoundStream*>(self);
    return stream->m_ringDone[stream->m_playRing.load(std::memory_order_relaxed)].load(std::memory_order_acquire);
}

void SoundStream::followLineChange()
{
    const bool follow = m_line.isActive();
    if (follow == m_following)
        return;
    m_following = follow;
    if (follow) {
        // From the next frame the ring gives on, placed at once.
        m_readFrames = m_handedFrames.load(std::memory_order_relaxed);
        m_resampler.reset(static_cast<double>(m_readFrames));
        m_steer.reset();
        m_placing = true;
    } else {
        // What the resampler had staged is gone: the stream goes on from
        // the ring's next frame.
        m_handedFrames.store(m_readFrames, std::memory_order_release);
        m_rateNow.store(1.0, std::memory_order_relaxed);
    }
}

void SoundStream::handOn(float* out, int frames)
{
    OutputGain::apply(out, frames * Mp3Decoder::kChannels);
    m_handedFrames.store(static_cast<int64_t>(std::floor(m_resampler.position())), std::memory_order_release);
}

SoundStream::Pulled SoundStream::pullAt(float* out, int frames, int64_t heardAtNs, bool timed, int64_t nowNs)
{
    Pulled pulled;
    followLineChange();
    ClockLine::Line line;
    if (!m_following || !m_line.read(line)) {
        pulled.first = static_cast<double>(handedFrames());
        pulled.frames = pull(out, frames, pulled.underrun);
        pulled.last = pulled.first + pulled.frames;
        return pulled;
    }
    const DriftResampler::Source source{&SoundStream::readRing, &SoundStream::ringDone, this};
    const double position = m_resampler.position();
    const double target = ClockLine::frameAt(line, heardAtNs, position);
    const double error = (position - target) / kRate;
    if (m_placeRequested.exchange(false, std::memory_order_acq_rel) || std::fabs(error) > RateSteer::kJumpSeconds)
        m_placing = true;
    int silence = 0;
    if (m_placing) {
        // The first frame written is heard at heardAtNs: it is the clock's
        // frame for that moment. Music ahead of it waits behind silence (to
        // the whole frame, the fraction skipped); music behind it is taken
        // on unheard.
        double start = target;
        if (target < position) {
            silence = static_cast<int>(std::min<double>(std::ceil(position - target), frames));
            start = target + silence;
        }
        const bool ready = timed && silence < frames && m_resampler.skipTo(start, source);
        if (!ready) {
            // Not yet: the output cannot say when it is heard, the moment is
            // further off than this write, or the decoder is still behind.
            // Silence, and placed again at the next write.
            std::memset(out, 0, static_cast<size_t>(frames) * Mp3Decoder::kChannels * sizeof(float));
            pulled.silence = frames;
            pulled.first = pulled.last = m_resampler.position();
            handOn(out, 0);
            return pulled;
        }
        std::memset(out, 0, static_cast<size_t>(silence) * Mp3Decoder::kChannels * sizeof(float));
        m_placing = false;
        m_steer.placed(nowNs);
        m_placements.fetch_add(1, std::memory_order_relaxed);
        pulled.placed = true;
        m_errorNow.store(0.0, std::memory_order_relaxed);
    } else {
        m_steer.update(error, nowNs);
        m_errorNow.store(error, std::memory_order_relaxed);
    }
    pulled.silence = silence;
    pulled.rate = m_steer.rate();
    m_rateNow.store(pulled.rate, std::memory_order_relaxed);
    pulled.first = m_resampler.position();
    bool ended = false;
    float* music = out + static_cast<size_t>(silence) * Mp3Decoder::kChannels;
    pulled.frames = m_resampler.produce(music, frames - silence, pulled.rate, source, ended);
    pulled.last = m_resampler.position();
    pulled.underrun = pulled.frames < frames - silence && !ended && !m_superseded.load(std::memory_order_relaxed);
    handOn(music, pulled.frames);
    return pulled;
}

SoundStream::Following SoundStream::following() const
{
    Following state;
    state.active = m_line.isActive();
    state.placements = m_placements.load(std::memory_order_relaxed);
    state.rate = m_rateNow.load(std::memory_order_relaxed);
    state.errorSeconds = m_errorNow.load(std::memory_order_relaxed);
    return state;
}

int64_t SoundStream::prepareSeek(int64_t frame)
{
    std::lock_guard<std::mutex> lock(m_decodeMutex);
    const int64_t at = m_decoder.seek(std::max<int64_t>(frame, 0));
    if (at < 0)
        return -1;
    // The output plays the other ring meanwhile; nothing fills it any more,
    // and the ring it held for the old position waits for the next seek.
    m_fillRing = m_playRing.load(std::memory_order_relaxed) ^ 1;
    m_rings[m_fillRing].discard();
    m_ringDone[m_fillRing].store(false, std::memory_order_relaxed);
    m_decodedFrames = at;
    while (m_decodedFrames - at < kPrefillFrames && !m_decoder.finished())
        decodeAhead();
    m_prepared = PreparedSeek{at, m_fillRing, m_decoder.finished(), m_decodedFrames};
    return at;
}

void SoundStream::commitSeek()
{
    const PreparedSeek seek = m_prepared;
    // Near the end the whole rest may be in the ring already: say so at once,
    // or the output would count the short ring as an underrun. (The decoder
    // thread may have said so already, for the rest after the prefill.)
    if (seek.finished) {
        m_totalFrames.store(seek.decodedFrames, std::memory_order_relaxed);
        m_ringDone[seek.ring].store(true, std::memory_order_release);
    }
    m_playRing.store(seek.ring, std::memory_order_release);
    m_segmentStart.store(seek.frame, std::memory_order_relaxed);
    // Landed before the end: the end is reported again when it is heard.
    if (seek.frame < seek.decodedFrames || !seek.finished) {
        m_endHeardNs.store(0, std::memory_order_release);
        m_seeksBack.fetch_add(1, std::memory_order_acq_rel);
    }
    m_handedFrames.store(seek.frame, std::memory_order_release);
    // Following a clock, the music read from the new ring on and placed on
    // the clock at the next write.
    m_readFrames = seek.frame;
    m_resampler.reset(static_cast<double>(seek.frame));
    if (m_following)
        m_placing = true;
    TimingReport report;
    report.stampNs = PlayClock::nowNs();
    report.writtenFrames = seek.frame;
    report.capFrames = seek.frame;
    report.running = false;
    m_clock.publish(report);
}

int64_t SoundStream::seekTo(int64_t frame)
{
    const int64_t at = prepareSeek(frame);
    if (at >= 0)
        commitSeek();
    return at;
}

double SoundStream::rawHeard(int64_t nowNs) const
{
    TimingReport report;
    if (!m_clock.read(report))
        return -1.0;
    return HeardClock::rawFrames(report, nowNs, kRate);
}

double SoundStream::positionFrames(int64_t nowNs)
{
    TimingReport report;
    if (!m_clock.read(report))
        return m_heard.lastPosition();
    if (decodeDone())
        m_heard.setEnd(m_totalFrames.load(std::memory_order_relaxed));
    else
        m_heard.setEnd(-1);
    return m_heard.position(report, nowNs);
}

int SoundStream::positionMs(int64_t nowNs)
{
    return static_cast<int>(static_cast<int64_t>(positionFrames(nowNs)) * 1000 / Mp3Decoder::kRate);
}

bool SoundStream::copyHeard(float* out, int count, int64_t nowNs)
{
    const int64_t handedBefore = m_handedFrames.load(std::memory_order_acquire);
    // Never past what the output was given (the clock may lead it a little).
    int64_t end = std::min(static_cast<int64_t>(std::floor(positionFrames(nowNs))), handedBefore);
    // Past the end the output plays silence, and the spectrum shows it.
    const int64_t endHeardNs = m_endHeardNs.load(std::memory_order_acquire);
    if (endHeardNs != 0 && decodeDone()
        && end >= m_totalFrames.load(std::memory_order_relaxed))
        end += static_cast<int64_t>(static_cast<double>(nowNs - endHeardNs) * 1e-9 * kRate);
    return copyWindow(out, count, end, handedBefore);
}

bool SoundStream::copyBefore(float* out, int count, int64_t endFrame)
{
    const int64_t handedBefore = m_handedFrames.load(std::memory_order_acquire);
    int64_t end = endFrame;
    // Not handed yet (a lead longer than the output's queue): the latest that
    // was. Past the end of the stream the output plays silence.
    if (!decodeDone() || end < m_totalFrames.load(std::memory_order_relaxed))
        end = std::min(end, handedBefore);
    return copyWindow(out, count, end, handedBefore);
}

bool SoundStream::copyWindow(float* out, int count, int64_t end, int64_t handedBefore)
{
    const int64_t first = end - count;
    const int64_t segment = m_segmentStart.load(std::memory_order_relaxed);
    const int64_t handed = handedBefore;
    for (int i = 0; i < count; ++i) {
        const int64_t frame = first + i;
        out[i] = frame < segment || frame >= handed
            ? 0.0f
            : m_history[frame & (kHistoryFrames - 1)].load(std::memory_order_relaxed);
    }
    // If the output has since written past the slots we copied, the copy
    // may mix old and new samples.
    return m_handedFrames.load(std::memory_order_acquire) - first <= kHistoryFrames;
}
