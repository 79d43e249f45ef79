// A PulseAudio-compatible sound server (PulseAudio, or PipeWire through
// pipewire-pulse) as a sound output, on libpulse's threaded main loop: the
// connection's life cycle, the server stream and its timing. The heard frame
// is what was written to the server minus the latency the server reports
// (its buffer, the sink and the device), mapped to the played stream's frames
// by a SegmentTimeline. When the server goes away the clock runs on by the
// wall clock; when it comes back a new stream resumes at the clock's position.
//
// Threads: libpulse's main-loop thread runs every callback below; the GUI
// thread takes the main loop's lock for each call.
#pragma once

#include "sound/Mp3Decoder.h"
#include "sound/ReadQuantum.h"
#include "sound/SegmentTimeline.h"
#include "sound/SoundOutput.h"
#include "sound/TimingReport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pa_context;
struct pa_server_info;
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
    // What can fail once the server has answered; each is said once.
    enum class Failure { ServerLost, StreamNew, StreamConnect, StreamFailed, BeginWrite, Write, SinkList };

    PulseOutput() = default;
    // A main loop running and a context ready on it, or null (nothing left
    // behind). The timing tick is not started.
    static PulseOutput* connect(const char* sink);
    // Stops the main loop and frees everything; `this` is gone after it.
    void close();

    // Main-loop thread (or with its lock held) from here on.
    bool connectContext();
    void dropContext();
    void startStream();
    void dropStream();
    void writeSome();
    void report();
    void serverLost();
    void drainWhileLost();
    // The clock's frame now, by the last report and the wall clock.
    int64_t heardByClock() const;
    // While the server is away: a report without a cap, from `frame`, so
    // the picture plays on and the end comes on time.
    void publishWhileLost(int64_t frame, bool running);
    // One line on standard error naming the operation and libpulse's words
    // for `error`, the first time each kind happens. Never for a server that
    // does not answer while it is looked for (at start, or while it is
    // away): that is the expected case there, and the next output or the
    // free-running clock takes over.
    void sayFailure(Failure failure, const char* operation, int error);

    static void contextState(pa_context* context, void* self);
    static void serverInfo(pa_context* context, const pa_server_info* info, void* self);
    static void streamState(pa_stream* stream, void* self);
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
    std::atomic<bool> m_connected{false};
    std::atomic<unsigned long> m_underruns{0};
    unsigned m_failuresSaid = 0;

    // The played stream's frames in the server stream's.
    SegmentTimeline m_timeline;
    bool m_lost = false;
    int m_ticksToReconnect = 0;
    TimingReport m_lastReport;
    // The server is PipeWire (pipewire-pulse): its read index runs a graph
    // quantum ahead of what is heard.
    bool m_readsAQuantumAhead = false;
    ReadQuantum m_readQuantum;
    // While the server is away the stream is taken at the clock's pace into
    // here, so decoding, the spectrum and the end go on as if it played.
    static constexpr int kDrainFrames = 4096;
    float m_drain[kDrainFrames * Mp3Decoder::kChannels] = {};
};
