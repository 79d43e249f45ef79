// A PulseAudio-compatible sound server (PulseAudio, or PipeWire through
// pipewire-pulse) as a sound output, on libpulse's threaded main loop: the
// connection's life cycle, the server stream and its timing. The heard frame
// is what was written to the server minus the latency the server reports
// (its buffer, the sink and the device), mapped to the played stream's frames
// by a SegmentTimeline. When the server goes away, or the sink the output was
// told to play on, the clock runs on by the wall clock; when it comes back a
// new stream plays on from the clock's position.
//
// A named sink is kept: the stream never moves to another one (silence is
// better than the wrong loudspeakers), and the output follows the server's
// sink events to play there again when a sink of that name appears. Without
// a name the stream follows the server's default, and a move by the server
// is followed by fresh timing.
//
// Threads: libpulse's main-loop thread runs every callback below; the GUI
// thread takes the main loop's lock (MainLoopLock) for each call.
#pragma once

#include "sound/HeardOrigin.h"
#include "sound/ReadQuantum.h"
#include "sound/SegmentTimeline.h"
#include "sound/SoundOutput.h"

#include <pulse/def.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pa_context;
struct pa_server_info;
struct pa_sink_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

class PulseOutput : public SoundOutput
{
public:
    // Null when no server answers at once (it is never spawned). Plays on
    // the sink named `sink`, or on the server's default one when it is null.
    static PulseOutput* open(const char* sink = nullptr);
    // The names of the server's sinks, into `names`; false when no server
    // answers at once.
    static bool listSinks(std::vector<std::string>* names);

    const char* name() const override { return "pulse"; }
    void play(SoundStream* stream) override;
    int64_t seek(SoundStream* stream, int64_t frame) override;
    void setPaused(SoundStream* stream, bool paused) override;
    unsigned long underruns() const override { return m_underruns.load(std::memory_order_relaxed); }
    void lockOutput() override;
    void unlockOutput() override;

private:
    // What can fail once the server has answered; each is said once, and
    // again after the sound plays once more.
    enum class Failure
    {
        NoTimer,
        ServerLost,
        SinkLost,
        Subscribe,
        StreamNew,
        StreamConnect,
        StreamFailed,
        BeginWrite,
        Write,
        SinkList,
        SinkLookup,
    };
    // Why nothing is played on the server.
    enum class Away
    {
        No,
        Server, // the connection was lost: a new one is tried every half second
        Sink,   // the sink asked for went: waiting for one of that name
    };

    PulseOutput() = default;
    // A main loop running and a context ready on it, or null (nothing left
    // behind). The timing tick is not started.
    static PulseOutput* connect(const char* sink);
    // Stops the main loop and frees everything; `this` is gone after it.
    void close();

    // Main-loop thread (or with its lock held) from here on.
    // A new context, connecting; false when it was refused at once (and
    // nothing is left).
    bool connectContext();
    void dropContext();
    // A new server stream, connecting; false (said) when it cannot be made.
    bool startStream();
    void dropStream();
    void writeSome();
    void report();
    // When the next frame written will be heard (steady clock); false while
    // the server has not said its timing or does not play yet.
    bool firstWriteHeardAt(int64_t* heardAtNs);
    // The stream stops being played (`why`): the clock runs on by the wall clock.
    void goAway(Away why);
    // Plays again, a new server stream placed by place() at its first write.
    void comeBack();
    // The returning stream's first frame, once the server has said its
    // latency: the frame the clock reaches when that frame is heard. False
    // (timing asked for) while the server has not said it yet.
    bool place();
    // Asks the server whether the sink asked for is there (sinkFound answers).
    void askForSink();
    // The played stream moves to `frame` (a play, a seek, a return): marked
    // in the timeline, and the clock holds there until its frames are heard.
    void jumpTo(int64_t frame);
    // One line on standard error, "PulseOutput::<operation>: <reason>.", the
    // first time each kind happens since the sound last played. Never for a
    // server that does not answer while it is looked for (at start, or while
    // it is away): that is the expected case there, and the next output or
    // the free-running clock takes over.
    void sayFailure(Failure failure, const char* operation, const char* reason);
    // The same with libpulse's words for `error` as the reason.
    void sayFailure(Failure failure, const char* operation, int error);

    static void contextState(pa_context* context, void* self);
    static void serverInfo(pa_context* context, const pa_server_info* info, void* self);
    static void subscribed(pa_context* context, int success, void* self);
    static void sinkEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void sinkFound(pa_context* context, const pa_sink_info* info, int last, void* self);
    static void streamState(pa_stream* stream, void* self);
    static void streamMoved(pa_stream* stream, void* self);
    static void streamWrite(pa_stream* stream, size_t bytes, void* self);
    static void streamTiming(pa_stream* stream, void* self);
    static void tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);

    // The sink asked for; empty for the server's default.
    std::string m_sink;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_mainloop_api* m_api = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    pa_time_event* m_timer = nullptr;

    SoundStream* m_current = nullptr;
    // The context was ready: a failure from now on is a loss.
    bool m_connected = false;
    std::atomic<unsigned long> m_underruns{0};
    unsigned m_failuresSaid = 0;

    // The played stream's frames in the server stream's.
    SegmentTimeline m_timeline;
    Away m_away = Away::No;
    // Back after being away, nothing written yet: the clock runs on by the
    // wall clock until place() chooses the first frame.
    bool m_placing = false;
    // Ticks until the next step while away: a new connection, or a stream
    // on the sink that came back (not sooner, so a sink that flaps does not
    // make a stream a tick).
    int m_ticksToRetry = 0;
    // While away from the sink: the server said a sink of its name is there.
    bool m_sinkBack = false;
    // The server is PipeWire (pipewire-pulse): its read index runs a graph
    // quantum ahead of what is heard.
    bool m_readsAQuantumAhead = false;
    ReadQuantum m_readQuantum;
    // The graph's block report() found last (0 but on PipeWire).
    int64_t m_lastBlock = 0;
    HeardOrigin m_heardOrigin;
};
