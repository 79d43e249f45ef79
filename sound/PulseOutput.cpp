// PulseOutput: libpulse context and playback stream, timing reports, and the
// way back after the server or the sink asked for was lost.
//
// One server stream lives as long as the connection (or the sink asked for)
// and is always kept fed, with silence when nothing plays: a server whose
// sink falls idle (a null sink, a suspended device) may take a second or two
// to start a new stream, and a seek or a pause must be heard at once. Seek,
// pause and play only mark where in the server stream's frames the change
// begins.
#include "sound/PulseOutput.h"

#include "sound/MainLoopLock.h"
#include "sound/Mp3Decoder.h"
#include "sound/PlayClock.h"
#include "sound/SoundStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kFrameBytes = Mp3Decoder::kChannels * static_cast<int>(sizeof(float));
// What the stream asks the server to hold, the sink included: short enough
// for a seek or a pause to be heard soon, long enough for a busy machine.
// PULSE_LATENCY_MSEC replaces it (libpulse reads that variable itself).
constexpr pa_usec_t kTargetLatencyUs = 60'000;
constexpr pa_usec_t kTickUs = 10'000;
// Ticks between two attempts to reach a lost server, and the least between
// two streams started on a sink that comes back.
constexpr int kReconnectTicks = 50;
// Ticks a connection under way may take to become ready before it is given
// up and tried anew (a busy server may take longer than a tick to answer).
constexpr int kConnectTicks = 500;

void unref(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

void restartTimer(pa_mainloop_api* api, pa_time_event* event)
{
    timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kTickUs);
    api->time_restart(event, &when);
}

// steady_clock time of a wall-clock stamp from libpulse.
int64_t steadyFromWall(const timeval& stamp)
{
    timeval wall;
    pa_gettimeofday(&wall);
    const int64_t ageNs = static_cast<int64_t>(pa_timeval_diff(&wall, &stamp)) * 1000;
    return PlayClock::nowNs() - (pa_timeval_cmp(&wall, &stamp) >= 0 ? ageNs : -ageNs);
}

} // namespace

PulseOutput* PulseOutput::connect(const char* sink)
{
    pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        return nullptr;
    PulseOutput* output = new PulseOutput;
    if (sink)
        output->m_sink = sink;
    output->m_mainloop = mainloop;
    output->m_api = pa_threaded_mainloop_get_api(mainloop);
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        pa_threaded_mainloop_free(mainloop);
        delete output;
        return nullptr;
    }
    bool ready = false;
    {
        MainLoopLock lock(mainloop);
        ready = output->connectContext();
        while (ready) {
            const pa_context_state_t state = pa_context_get_state(output->m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                ready = false;
            else
                pa_threaded_mainloop_wait(mainloop);
        }
    }
    if (!ready) {
        output->close();
        return nullptr;
    }
    return output;
}

void PulseOutput::close()
{
    {
        MainLoopLock lock(m_mainloop);
        if (m_timer)
            m_api->time_free(m_timer);
        dropStream();
        dropContext();
    }
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    delete this;
}

PulseOutput* PulseOutput::open(const char* sink)
{
    PulseOutput* output = connect(sink);
    if (!output)
        return nullptr;
    {
        MainLoopLock lock(output->m_mainloop);
        timeval when;
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kTickUs);
        output->m_timer = output->m_api->time_new(output->m_api, &when, &PulseOutput::tick, output);
        // Without the tick there is no timing and no way back after a loss:
        // the next output is better than a clock that stands.
        if (!output->m_timer)
            output->sayFailure(Failure::NoTimer, "open(): time_new()", "the main loop gave no timer");
    }
    if (!output->m_timer) {
        output->close();
        return nullptr;
    }
    return output;
}

bool PulseOutput::listSinks(std::vector<std::string>* names)
{
    PulseOutput* output = connect(nullptr);
    if (!output)
        return false;
    struct Listing
    {
        pa_threaded_mainloop* mainloop;
        std::vector<std::string>* names;
        bool done = false;
        bool failed = false;
    } listing{output->m_mainloop, names};
    const auto sinkInfo = [](pa_context*, const pa_sink_info* info, int last, void* data) {
        auto* listing = static_cast<Listing*>(data);
        if (last < 0)
            listing->failed = true;
        if (last == 0 && info)
            listing->names->push_back(info->name);
        else
            listing->done = true;
        pa_threaded_mainloop_signal(listing->mainloop, 0);
    };
    const size_t before = names->size();
    bool listed = false;
    {
        MainLoopLock lock(output->m_mainloop);
        pa_operation* operation = pa_context_get_sink_info_list(output->m_context, sinkInfo, &listing);
        while (operation && !listing.done && pa_context_get_state(output->m_context) == PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(output->m_mainloop);
        unref(operation);
        // A connection lost half way through, or an error from the server:
        // a part of the list is no list.
        listed = operation && listing.done && !listing.failed;
        if (!listed)
            output->sayFailure(Failure::SinkList, "listSinks(): pa_context_get_sink_info_list()",
                               pa_context_errno(output->m_context));
    }
    output->close();
    if (!listed)
        names->resize(before);
    return listed;
}

bool PulseOutput::connectContext()
{
    m_context = pa_context_new(m_api, "KALMORIX");
    if (!m_context)
        return false;
    pa_context_set_state_callback(m_context, &PulseOutput::contextState, this);
    // Never spawn a daemon: no server means the next output (or none).
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

void PulseOutput::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseOutput::sayFailure(Failure failure, const char* operation, const char* reason)
{
    const unsigned bit = 1u << static_cast<unsigned>(failure);
    if (m_failuresSaid & bit)
        return;
    m_failuresSaid |= bit;
    std::fprintf(stderr, "PulseOutput::%s: %s.\n", operation, reason);
}

void PulseOutput::sayFailure(Failure failure, const char* operation, int error)
{
    sayFailure(failure, operation, pa_strerror(error));
}

void PulseOutput::jumpTo(int64_t frame)
{
    // A seek, a pause or a play before the returning stream was placed
    // (nothing written yet): a jump as any other, held until it is heard.
    m_placing = false;
    const bool plays = !m_current->paused();
    m_timeline.mark(m_timeline.written(), frame,
                    plays ? SegmentTimeline::Flow::Advancing : SegmentTimeline::Flow::Standing,
                    SegmentTimeline::Cut::Jump);
    // Away, the clock runs free from there. Else what is queued for the old
    // position plays out (a few tens of ms), and the clock holds at the new
    // one until its frames are heard.
    if (!m_awayClock.moved(m_current, frame))
        m_current->publish(TimingReport{PlayClock::nowNs(), frame, 0, frame, false});
}

void PulseOutput::play(SoundStream* stream)
{
    MainLoopLock lock(m_mainloop);
    if (m_current && m_current != stream)
        m_current->supersede();
    m_current = stream;
    jumpTo(stream->handedFrames());
}

int64_t PulseOutput::seek(SoundStream* stream, int64_t frame)
{
    // The decoder moves and decodes ahead outside the lock: the output plays
    // on from what it has meanwhile, and the lock is held for the swap only.
    const int64_t at = stream->prepareSeek(frame);
    if (at < 0)
        return -1;
    MainLoopLock lock(m_mainloop);
    stream->commitSeek();
    if (stream == m_current)
        jumpTo(at);
    return at;
}

void PulseOutput::setPaused(SoundStream* stream, bool paused)
{
    MainLoopLock lock(m_mainloop);
    if (stream->paused() != paused && stream == m_current) {
        // Silence from the next frame written on: the pause is heard after
        // the frames already queued, and so is the clock's stop.
        // Before the returning stream was placed the stream stands where it
        // was taken to, and is placed there (see place()).
        if (m_placing)
            jumpTo(stream->handedFrames());
        m_timeline.mark(m_timeline.written(), stream->handedFrames(),
                        paused ? SegmentTimeline::Flow::Standing : SegmentTimeline::Flow::Advancing,
                        SegmentTimeline::Cut::Continue);
        m_awayClock.pausing(stream, paused);
    }
    stream->setPaused(paused);
}

void PulseOutput::lockOutput()
{
    pa_threaded_mainloop_lock(m_mainloop);
}

void PulseOutput::unlockOutput()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

bool PulseOutput::startStream()
{
    dropStream();
    if (!m_context)
        return false;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = Mp3Decoder::kRate;
    spec.channels = Mp3Decoder::kChannels;
    m_stream = pa_stream_new(m_context, "KALMORIX", &spec, nullptr);
    if (!m_stream) {
        sayFailure(Failure::StreamNew, "startStream(): pa_stream_new()", pa_context_errno(m_context));
        return false;
    }
    pa_stream_set_state_callback(m_stream, &PulseOutput::streamState, this);
    pa_stream_set_moved_callback(m_stream, &PulseOutput::streamMoved, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::streamWrite, this);
    pa_stream_set_latency_update_callback(m_stream, &PulseOutput::streamTiming, this);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &spec));
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    // A sink asked for by name is kept: when it goes the server ends the
    // stream (PA_STREAM_FAILED) instead of moving it to another sink.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY
                                                      | (m_sink.empty() ? 0 : PA_STREAM_DONT_MOVE));
    m_timeline.reset();
    m_readQuantum.reset();
    m_lastBlock = 0;
    m_heardOrigin.reset();
    if (pa_stream_connect_playback(m_stream, m_sink.empty() ? nullptr : m_sink.c_str(), &attributes, flags, nullptr,
                                   nullptr) < 0) {
        sayFailure(Failure::StreamConnect, "startStream(): pa_stream_connect_playback()", pa_context_errno(m_context));
        dropStream();
        return false;
    }
    return true;
}

void PulseOutput::dropStream()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseOutput::writeSome()
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    if (m_placing && !place())
        return;
    const size_t writable = pa_stream_writable_size(m_stream);
    if (writable == static_cast<size_t>(-1) || writable < static_cast<size_t>(kFrameBytes))
        return;
    void* data = nullptr;
    size_t bytes = writable;
    if (pa_stream_begin_write(m_stream, &data, &bytes) < 0 || !data) {
        sayFailure(Failure::BeginWrite, "writeSome(): pa_stream_begin_write()", pa_context_errno(m_context));
        return;
    }
    const int frames = static_cast<int>(std::min(bytes, writable) / kFrameBytes);
    auto* out = static_cast<float*>(data);
    int got = 0;
    if (m_current && !m_current->paused()) {
        // Only music on a clock asks when its frames are heard.
        int64_t heardAtNs = 0;
        const bool timed = m_current->following().active && firstWriteHeardAt(&heardAtNs);
        const SoundStream::Pulled pulled = m_current->pullAt(out, frames, heardAtNs, timed, PlayClock::nowNs());
        const int64_t start = m_timeline.written() + pulled.silence;
        if (pulled.placed) {
            // Placed on the clock: its frame is heard at its moment, and the
            // silence before it counts down to it.
            m_timeline.mark(start, pulled.first, SegmentTimeline::Flow::Advancing, SegmentTimeline::Cut::Jump,
                            pulled.rate);
        } else if (pulled.frames > 0 && (m_timeline.inGap() || pulled.rate != m_timeline.rate())) {
            m_timeline.mark(start, pulled.first, SegmentTimeline::Flow::Advancing, SegmentTimeline::Cut::Continue,
                            pulled.rate);
        }
        got = pulled.silence + pulled.frames;
        if (got < frames && !m_timeline.inGap()) {
            // Silence follows (a short ring or the end): the stream stands
            // at the frame after the last one written until more comes.
            m_timeline.mark(m_timeline.written() + got, pulled.last, SegmentTimeline::Flow::Standing,
                            SegmentTimeline::Cut::Continue);
        }
        if (pulled.underrun)
            m_underruns.fetch_add(1, std::memory_order_relaxed);
    }
    std::memset(out + got * Mp3Decoder::kChannels, 0, static_cast<size_t>(frames - got) * kFrameBytes);
    if (pa_stream_write(m_stream, data, static_cast<size_t>(frames) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        // Nothing was written and the frames taken from the stream are
        // lost: the next frames written go on from where the stream is now.
        // A stream gone bad is its state callback's to deal with.
        sayFailure(Failure::Write, "writeSome(): pa_stream_write()", pa_context_errno(m_context));
        pa_stream_cancel_write(m_stream);
        if (m_current)
            m_timeline.mark(m_timeline.written(), m_current->handedFrames(),
                            m_timeline.inGap() ? SegmentTimeline::Flow::Standing : SegmentTimeline::Flow::Advancing,
                            SegmentTimeline::Cut::Continue);
        return;
    }
    m_timeline.wrote(frames);
}

void PulseOutput::report()
{
    if (!m_current || m_away != Away::No || !m_stream || m_timeline.isEmpty()
        || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->read_index_corrupt)
        return;
    // The server's reading position when it answered, minus what the sink
    // and the device still hold: the server-stream frame heard then. On
    // PipeWire the position includes the block the graph took at its last
    // cycle, which has only begun to be heard.
    const int64_t sink = static_cast<int64_t>(timing->sink_usec * Mp3Decoder::kRate / 1'000'000);
    const int64_t readIndex = timing->read_index / kFrameBytes;
    const int64_t block = m_readsAQuantumAhead ? m_readQuantum.observe(readIndex) : 0;
    m_lastBlock = block;
    if (timing->playing)
        m_heardOrigin.observe(steadyFromWall(timing->timestamp), readIndex - sink - block);
    const SegmentTimeline::Position heard = m_timeline.at(readIndex - sink - block);
    // Written frames minus the latency, in the stream's own frames.
    const bool running = heard.advancing && timing->playing;
    m_current->publish(
        TimingReport{steadyFromWall(timing->timestamp), heard.cap, heard.cap - heard.heard, heard.cap, running});
}

bool PulseOutput::firstWriteHeardAt(int64_t* heardAtNs)
{
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->read_index_corrupt || !timing->playing)
        return false;
    // The server frame heard when the server answered (as report() finds
    // it); what is queued after it plays out first, at the stream's rate.
    const int64_t sink = static_cast<int64_t>(timing->sink_usec * Mp3Decoder::kRate / 1'000'000);
    const int64_t heardIndex = timing->read_index / kFrameBytes - sink - m_lastBlock;
    const int64_t stampNs = steadyFromWall(timing->timestamp);
    const int64_t queued = m_timeline.written() - heardIndex;
    int64_t heardAt = stampNs + queued * 1'000'000'000 / Mp3Decoder::kRate;
    // On PipeWire one report sees the heard frame late by up to a graph
    // cycle: the earliest that half a second of them allow (a fresh stream
    // waits that long, in silence, to be placed).
    double origin = 0.0;
    if (m_readsAQuantumAhead && !m_heardOrigin.settled())
        return false;
    if (m_readsAQuantumAhead && m_heardOrigin.earliest(&origin))
        heardAt = static_cast<int64_t>(origin + static_cast<double>(m_timeline.written()) * (1e9 / Mp3Decoder::kRate));
    // Run dry since (an underrun): what is written now is heard after the
    // sink's own latency from now on.
    *heardAtNs = std::max(heardAt, PlayClock::nowNs() + sink * 1'000'000'000 / Mp3Decoder::kRate);
    return true;
}

void PulseOutput::goAway(Away why)
{
    if (why == Away::Server)
        m_connected = false;
    m_away = why;
    m_ticksToRetry = kReconnectTicks;
    m_sinkBack = false;
    dropStream();
    // Picture and clock run on by the wall clock, and the end still comes on time.
    m_awayClock.gone(m_current);
}

void PulseOutput::comeBack()
{
    // The stream was taken at the clock's pace while away, and the clock
    // runs on by the wall clock until the new server stream is placed (its
    // first write): nothing is decoded or sought here.
    m_awayClock.back(m_current);
    const Away was = m_away;
    m_away = Away::No;
    m_sinkBack = false;
    if (!startStream()) {
        goAway(was == Away::Sink ? Away::Sink : Away::Server);
        return;
    }
    m_placing = m_current != nullptr;
}

bool PulseOutput::place()
{
    if (m_current->following().active) {
        // The music follows a clock: its first frame is the clock's for the
        // moment it is heard (SoundStream::pullAt), whatever the away clock
        // says.
        m_placing = false;
        m_current->placeOnClock();
        m_timeline.mark(m_timeline.written(), static_cast<double>(m_current->handedFrames()),
                        SegmentTimeline::Flow::Standing, SegmentTimeline::Cut::Jump);
        return true;
    }
    const pa_timing_info* timing = pa_stream_get_timing_info(m_stream);
    if (!timing || timing->read_index_corrupt) {
        // Asked for; its answer (streamTiming) writes again.
        unref(pa_stream_update_timing_info(m_stream, nullptr, nullptr));
        return false;
    }
    // The first frame written is heard after what the sink and the device
    // hold (a fresh sink may say it holds a second or two): it is the frame
    // the clock will have reached by then. So the clock, which ran on by the
    // wall clock while the output was away, runs on through the return,
    // neither held until that first frame is heard nor behind it afterwards,
    // and the end comes on time. The frames in between are taken as while
    // away.
    const int64_t latency
        = static_cast<int64_t>((timing->sink_usec + timing->transport_usec) * Mp3Decoder::kRate / 1'000'000);
    if (!m_current->paused()) {
        const int64_t frame = AwayClock::heardNow(*m_current) + latency;
        m_awayClock.drainTo(m_current, frame);
        // The decoder is behind (its ring holds a few hundred milliseconds):
        // the next tick takes more, and the clock runs on meanwhile. Past
        // the end there is nothing more to take.
        const bool atEnd = m_current->decodeDone() && m_current->handedFrames() >= m_current->totalFrames();
        if (m_current->handedFrames() < frame && !atEnd)
            return false;
    }
    m_placing = false;
    const int64_t frame = m_current->handedFrames();
    m_timeline.mark(m_timeline.written(), frame,
                    m_current->paused() ? SegmentTimeline::Flow::Standing : SegmentTimeline::Flow::Advancing,
                    SegmentTimeline::Cut::Jump);
    return true;
}

void PulseOutput::askForSink()
{
    pa_operation* asking = pa_context_get_sink_info_by_name(m_context, m_sink.c_str(), &PulseOutput::sinkFound, this);
    if (!asking)
        sayFailure(Failure::SinkLookup, "askForSink(): pa_context_get_sink_info_by_name()", pa_context_errno(m_context));
    unref(asking);
}

void PulseOutput::contextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        output->m_connected = true;
        output->m_readsAQuantumAhead = false;
        unref(pa_context_get_server_info(context, &PulseOutput::serverInfo, output));
        if (!output->m_sink.empty()) {
            // To see the sink asked for come back after it went.
            pa_context_set_subscribe_callback(context, &PulseOutput::sinkEvent, output);
            pa_operation* subscribing =
                pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, &PulseOutput::subscribed, output);
            if (!subscribing)
                output->sayFailure(Failure::Subscribe, "contextState(): pa_context_subscribe()",
                                   pa_context_errno(context));
            unref(subscribing);
        }
        if (output->m_away == Away::Server)
            output->comeBack();
        else if (!output->startStream())
            output->goAway(Away::Server);
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        if (output->m_connected) {
            output->sayFailure(Failure::ServerLost, "contextState(): the server went away", pa_context_errno(context));
            output->goAway(Away::Server);
        } else if (output->m_away == Away::Server) {
            // An attempt to reach a lost server failed: the next one comes as
            // after one refused at once.
            output->m_ticksToRetry = std::min(output->m_ticksToRetry, kReconnectTicks);
        }
    }
    pa_threaded_mainloop_signal(output->m_mainloop, 0);
}

void PulseOutput::serverInfo(pa_context* context, const pa_server_info* info, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    // A late answer about a connection given up since does not count.
    if (context != output->m_context || !info || !info->server_name)
        return;
    // pipewire-pulse names itself "PulseAudio (on PipeWire 0.3.65)".
    output->m_readsAQuantumAhead = std::strstr(info->server_name, "PipeWire") != nullptr;
}

void PulseOutput::subscribed(pa_context* context, int success, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (!success && context == output->m_context)
        output->sayFailure(Failure::Subscribe, "subscribed(): pa_context_subscribe()", pa_context_errno(context));
}

void PulseOutput::sinkEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self)
{
    (void)index;
    auto* output = static_cast<PulseOutput*>(self);
    const bool newSink = (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK
        && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW;
    // Any new sink may carry the name: the server says whether it does.
    if (newSink && context == output->m_context && output->m_away == Away::Sink)
        output->askForSink();
}

void PulseOutput::sinkFound(pa_context* context, const pa_sink_info* info, int last, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (context != output->m_context)
        return;
    // `last` < 0: there is no sink of that name (yet), or the server could
    // not say; only the second is news.
    if (last < 0 && pa_context_errno(context) != PA_ERR_NOENTITY)
        output->sayFailure(Failure::SinkLookup, "sinkFound(): pa_context_get_sink_info_by_name()",
                           pa_context_errno(context));
    if (last == 0 && info && output->m_away == Away::Sink)
        output->m_sinkBack = true;
}

void PulseOutput::streamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (stream != output->m_stream)
        return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        // The sound plays (again): a failure from now on is news.
        output->m_failuresSaid = 0;
    } else if (state == PA_STREAM_FAILED && output->m_connected) {
        if (!output->m_sink.empty() && pa_context_get_state(output->m_context) == PA_CONTEXT_READY) {
            // The sink asked for went away (or was never there): silence and
            // the free-running clock until the server has it again.
            const std::string operation = "streamState(): the sink '" + output->m_sink + "' went away";
            output->sayFailure(Failure::SinkLost, operation.c_str(), pa_context_errno(output->m_context));
            output->goAway(Away::Sink);
            // It may be back already: its event may have come before this.
            output->askForSink();
        } else {
            // The server dropped the stream: start again on a new connection,
            // as after a lost server.
            output->sayFailure(Failure::StreamFailed, "streamState(): the stream failed",
                               pa_context_errno(output->m_context));
            output->goAway(Away::Server);
        }
    }
}

void PulseOutput::streamMoved(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (stream != output->m_stream)
        return;
    // The server moved the stream to another sink (the server's default one
    // went, or someone moved it): that sink has its own latency and, on
    // PipeWire, its own graph quantum. Fresh timing at once; the heard clock
    // holds through a longer latency rather than step back.
    output->m_readQuantum.reset();
    output->m_lastBlock = 0;
    output->m_heardOrigin.reset();
    unref(pa_stream_update_timing_info(stream, nullptr, nullptr));
    // Music on a clock is placed on it again there.
    if (output->m_current)
        output->m_current->placeOnClock();
}

void PulseOutput::streamWrite(pa_stream* stream, size_t bytes, void* self)
{
    (void)bytes;
    auto* output = static_cast<PulseOutput*>(self);
    output->writeSome();
    // pipewire-pulse asks for more right after each graph cycle: timing asked
    // for now comes once a cycle, just after the read index stepped, so the
    // steps show the quantum itself and the report is fresh.
    if (output->m_readsAQuantumAhead && stream == output->m_stream)
        unref(pa_stream_update_timing_info(stream, nullptr, nullptr));
}

void PulseOutput::streamTiming(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    // The returning stream waited for its latency to be placed.
    if (output->m_placing && stream == output->m_stream)
        output->writeSome();
    output->report();
}

void PulseOutput::tick(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* self)
{
    (void)when;
    auto* output = static_cast<PulseOutput*>(self);
    if (output->m_away != Away::No) {
        output->m_awayClock.follow(output->m_current);
        if (output->m_ticksToRetry > 0)
            --output->m_ticksToRetry;
        if (output->m_away == Away::Server && output->m_ticksToRetry == 0) {
            output->dropContext();
            // Refused at once: the server is not back yet, the next try comes
            // in half a second. Under way: it has a while to become ready
            // (contextState then plays again) before it is tried anew.
            output->m_ticksToRetry = output->connectContext() ? kConnectTicks : kReconnectTicks;
        } else if (output->m_away == Away::Sink && output->m_sinkBack && output->m_ticksToRetry == 0) {
            output->comeBack();
        }
    } else if (output->m_stream && pa_stream_get_state(output->m_stream) == PA_STREAM_READY) {
        // The returning stream is placed as soon as the decoder has reached
        // its first frame.
        if (output->m_placing)
            output->writeSome();
        // Fresh timing every tick: each answer becomes a report.
        unref(pa_stream_update_timing_info(output->m_stream, nullptr, nullptr));
    }
    restartTimer(api, event);
}
