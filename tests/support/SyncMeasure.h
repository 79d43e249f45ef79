// Copies of the show heard together, measured: a PulseAudio source recorded
// into memory (MonitorRecording: a null sink's monitor holds every copy that
// plays on one of its remap sinks, sample for sample on one clock), and how
// far one recorded signal is ahead of another, or of the show's music at the
// clock's moment, by cross-correlation over windows (SyncMeasure). Shared by
// SyncProgramTest and bench_sync.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

namespace SyncMeasure {

constexpr int kRate = 44100;

// One comparison of a signal with a reference over a window.
struct Offset
{
    // How far the signal is ahead of the reference, in ms (sub-sample: the
    // correlation's peak interpolated by a parabola).
    double ms = 0.0;
    // The normalised correlation at the peak (1: the same samples).
    double correlation = 0.0;
    // Both carry sound and the peak stands out inside the lags searched;
    // otherwise ms says nothing.
    bool measured = false;
};

// `signal` holds `count` samples; `reference` count + 2 * maxLag, its
// sample maxLag lined up with the signal's first. The lag searched is
// -maxLag..maxLag samples (FFT-based, KissFFT).
Offset offsetOf(const float* signal, const float* reference, int count, int maxLag);

// One channel of interleaved frames.
std::vector<float> channel(const std::vector<float>& interleaved, int channels, int index);

// Mean square of samples [from, from + count), 0 outside the signal.
double power(const std::vector<float>& samples, int64_t from, int64_t count);

struct Window
{
    // The window's first sample, in seconds from the recording's start.
    double start = 0.0;
    Offset offset;
};

// `signal` against `reference` (both one channel of the same recording)
// over windows of `windowS` seconds every `hopS` seconds, from `fromS` to
// `toS` (seconds of the recording; the end clamped to what both hold), lags
// up to `maxLagMs`. A window whose signal or reference is silent is kept,
// unmeasured.
std::vector<Window> offsets(const std::vector<float>& signal, const std::vector<float>& reference, double fromS,
                            double toS, double hopS = 1.0, double windowS = 1.0, double maxLagMs = 50.0);

// The median of values (0 for none).
double median(std::vector<double> values);

// The show's music decoded as the program decodes it (sound/Mp3Decoder,
// 44100 Hz), mixed to one channel, to compare what is heard with the moment
// the clock names.
class Music
{
public:
    // False (and error() says why) when the file cannot be decoded.
    bool load(const std::string& path);
    const std::string& error() const { return m_error; }
    // The length as the program takes it (Mp3Decoder::lengthOf), seconds.
    double length() const { return double(m_frames) / kRate; }
    // How far `heard` (count samples, one channel, heard from the moment the
    // show's time was `showTime` seconds) is ahead of the music at that time;
    // the music loops.
    Offset heardAgainst(const float* heard, int count, double showTime, double maxLagMs = 50.0) const;

private:
    std::vector<float> m_samples;
    int64_t m_frames = 0;
    std::string m_error;
};

// Records a PulseAudio source (a sink's monitor) whose channels are aux0,
// aux1, ... as float32 frames of `channels` channels at 44100 Hz into memory, on a thread of its own,
// until stop() or the object goes.
class MonitorRecording
{
public:
    MonitorRecording() = default;
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // `server` as PULSE_SERVER takes it (empty: the default). False, with
    // error() saying why, when the stream cannot be made.
    bool start(const std::string& server, const std::string& source, int channels);
    void stop();
    std::string error() const;
    // A read failed after the start: what was recorded up to it stays.
    bool failed() const { return m_failed.load(); }

    int channels() const { return m_channels; }
    // Frames recorded so far.
    int64_t frames() const;
    // Every frame recorded so far, interleaved.
    std::vector<float> samples() const;
    // The system clock (CLOCK_REALTIME, seconds) when frame 0 was captured,
    // within the record stream's latency: the earliest of the reads' times
    // less the frames recorded by then (a read can be late, never early).
    double realtimeOfFirstFrame() const;

private:
    void run();

    pa_simple* m_stream = nullptr;
    int m_channels = 0;
    std::string m_error;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    double m_firstFrame = 0.0;
};

} // namespace SyncMeasure
