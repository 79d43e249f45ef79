// A PulseAudio-compatible sound server (PulseAudio, or PipeWire through
// pipewire-pulse) as a sound output, on libpulse's threaded main loop. The
// heard frame is what was written to the server minus the latency the server
// reports (its buffer, the sink and the device). When the server goes away the
// clock runs on by the wall clock; when it comes back a new stream resumes at
// the clock's position.
//
// Threads: libpulse's main-loop thread runs every callback below; the GUI
// thread takes the main loop's lock for each call.
#pragma once

#include "sound/ReadQuantum.h"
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

private:
    // A stretch of the server stream's frames: from `index` on they carry
    // stream frames from `frame` on (advancing), or silence while the
    // stream stands at `frame` (a pause, a short ring, the end). A jump (a
    // play or a seek) starts a new count: before it, the frames still queued
    // for the old position count down to it.
    struct Segment
    {
        int64_t index = 0;
        int64_t frame = 0;
        bool advancing = false;
        bool jump = false;
    };
    static constexpr int kSegments = 64;

    PulseOutput() = default;
    // Main-loop thread (or with its lock held) from here on.
    bool connectContext();
    void dropContext();
    void startStream();
    void dropStream();
    void writeSome();
    void report();
    void serverLost();
    void drainWhileLost();
    // Starts a segment at server-stream frame `index`.
    void mark(int64_t index, int64_t frame, bool advancing, bool jump);
    // Frames of the segment `k` run until this frame of the stream.
    int64_t runEnd(int k) const;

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

    // Frames written to the server stream, silence included: its index.
    int64_t m_written = 0;
    Segment m_segments[kSegments];
    int m_segmentCount = 0;
    // The last segment is silence waiting for the stream's frames.
    bool m_inGap = true;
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
    float m_drain[kDrainFrames * 2] = {};
};
