/*
 * Measures how far apart in time two mono signals are, and supplies the signals to measure. A
 * recording thread appends interleaved frames to a buffer under a mutex, while callers take copies
 * of it and split them into single channels. Those go through a normalised FFT cross-correlation,
 * either window by window against another channel or against a stretch of decoded music chosen by
 * the show's time. A recording has to be stopped before it is started again, and the music has to
 * be loaded before anything is compared with it.
 */
#include "support/SyncMeasure.h"

#include "sound/Mp3Decoder.h"

#include <kissfft/kiss_fftr.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace SyncMeasure {

namespace {

// Quieter than this (mean square; -60 dBFS) is no sound to compare.
constexpr double kSilence = 1e-6;
// A peak below this is no match (the same music gives close to 1).
constexpr double kLeastCorrelation = 0.5;

// A double holds present-day epoch seconds to about a quarter of a microsecond, far finer than one
// sample at 44100 Hz (22.7 µs).
double realtimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

Offset offsetOf(const float* signal, const float* reference, int count, int maxLag)
{
    Offset result;
    // Sliding a window of count samples over lags 0..2 * maxLag touches exactly this many
    // reference samples.
    const int span = count + 2 * maxLag;
    double signalEnergy = 0.0;
    for (int i = 0; i < count; ++i)
        signalEnergy += double(signal[i]) * signal[i];
    // The reference's energy under the window at each lag, from running sums.
    std::vector<double> sums(size_t(span) + 1, 0.0);
    for (int i = 0; i < span; ++i)
        sums[size_t(i) + 1] = sums[size_t(i)] + double(reference[i]) * reference[i];
    // The reference is tested at its two extreme windows, the last (lag maxLag) and the first (lag
    // -maxLag). Silence in either leaves the result unmeasured.
    if (signalEnergy / count < kSilence || (sums[size_t(span)] - sums[size_t(2 * maxLag)]) / count < kSilence
        || sums[size_t(count)] / count < kSilence)
        return result;

    // c[k] = sum over i of signal[i] * reference[i + k], k = 0..2 maxLag: the
    // signal zero-padded, so no product wraps around the transform's length.
    const int n = kiss_fftr_next_fast_size_real(span);
    kiss_fftr_cfg forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    // One plan may exist although the other failed, so both are released.
    if (!forward || !inverse) {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
        return result;
    }
    std::vector<float> time(size_t(n), 0.0f);
    std::vector<kiss_fft_cpx> a(size_t(n) / 2 + 1), b(size_t(n) / 2 + 1);
    std::copy(signal, signal + count, time.begin());
    kiss_fftr(forward, time.data(), a.data());
    std::fill(time.begin(), time.end(), 0.0f);
    std::copy(reference, reference + span, time.begin());
    kiss_fftr(forward, time.data(), b.data());
    // Conjugating the signal's spectrum turns the product into a correlation; without it the
    // inverse would give a convolution.
    for (size_t i = 0; i < a.size(); ++i) {
        const kiss_fft_cpx x = a[i], y = b[i];
        // conj(x) * y
        a[i].r = x.r * y.r + x.i * y.i;
        a[i].i = x.r * y.i - x.i * y.r;
    }
    kiss_fftri(inverse, a.data(), time.data());
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);

    std::vector<double> normalised(size_t(2 * maxLag) + 1, 0.0);
    int best = 0;
    for (int k = 0; k <= 2 * maxLag; ++k) {
        // Dividing by the energy of the window at this lag keeps a loud passage from beating a
        // quieter one that matches better. The division by n undoes the scaling that KissFFT's
        // forward and inverse pair leaves in.
        const double energy = sums[size_t(k + count)] - sums[size_t(k)];
        normalised[size_t(k)] = energy > 0.0 ? double(time[size_t(k)]) / n / std::sqrt(signalEnergy * energy) : 0.0;
        if (normalised[size_t(k)] > normalised[size_t(best)])
            best = k;
    }
    // Set before the checks below, so an unmeasured result still tells how good the best match
    // was. With maxLag 0 the peak is on the edge by definition, so a measurement needs at least 1.
    result.correlation = normalised[size_t(best)];
    // A peak on the edge lies outside the lags searched.
    if (best == 0 || best == 2 * maxLag || result.correlation < kLeastCorrelation)
        return result;
    const double before = normalised[size_t(best - 1)], peak = normalised[size_t(best)],
                 after = normalised[size_t(best + 1)];
    // Vertex of the parabola through three points. With 0.8, 1.0, 0.9 the curvature is -0.3 and
    // the shift 0.5 * -0.1 / -0.3 = 0.17 samples, towards the higher neighbour. A flat top has no
    // curvature and gets no shift.
    const double curvature = before - 2.0 * peak + after;
    const double shift = curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    // Index maxLag means no offset. With maxLag 2205, best 2249 and shift 0.1, the signal is 44.1
    // samples ahead: 1 ms.
    result.ms = (best + shift - maxLag) * 1000.0 / kRate;
    result.measured = true;
    return result;
}

std::vector<float> channel(const std::vector<float>& interleaved, int channels, int index)
{
    // The integer division drops an incomplete frame at the end.
    std::vector<float> one(interleaved.size() / size_t(channels));
    for (size_t frame = 0; frame < one.size(); ++frame)
        one[frame] = interleaved[frame * size_t(channels) + size_t(index)];
    return one;
}

double power(const std::vector<float>& samples, int64_t from, int64_t count)
{
    double sum = 0.0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(from + count, int64_t(samples.size())); ++i)
        sum += double(samples[size_t(i)]) * samples[size_t(i)];
    // Divides by the full count, so samples outside the signal weigh in as zeros: from -100 with
    // count 400 sums 300 samples and divides by 400.
    return count > 0 ? sum / double(count) : 0.0;
}

std::vector<Window> offsets(const std::vector<float>& signal, const std::vector<float>& reference, double fromS,
                            double toS, double hopS, double windowS, double maxLagMs)
{
    std::vector<Window> windows;
    const int count = int(std::lround(windowS * kRate));
    const int maxLag = int(std::lround(maxLagMs * kRate / 1000.0));
    const int64_t end = std::min<int64_t>(std::min(signal.size(), reference.size()), int64_t(toS * kRate));
    // The reference is read maxLag samples before and after the window, so both margins must
    // exist. With the defaults, 3 s of recording (132300 samples) gives windows at 2205 and 46305;
    // the next would need 136710. hopS has to come to at least one sample, as the loop ends by
    // start growing.
    for (int64_t start = std::max<int64_t>(int64_t(fromS * kRate), maxLag); start + count + maxLag <= end;
         start = int64_t(std::llround((double(start) / kRate + hopS) * kRate))) {
        Window window;
        window.start = double(start) / kRate;
        window.offset = offsetOf(signal.data() + start, reference.data() + start - maxLag, count, maxLag);
        windows.push_back(window);
    }
    return windows;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(middle), values.end());
    if (values.size() % 2)
        return values[middle];
    const double upper = values[middle];
    // nth_element leaves nothing larger than the upper middle in front of it, so the lower middle
    // is the maximum there: 4, 1, 3, 2 gives 0.5 * (3 + 2) = 2.5.
    return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + long(middle)));
}

bool Music::load(const std::string& path)
{
    m_samples.clear();
    m_frames = Mp3Decoder::lengthOf(path.c_str());
    Mp3Decoder decoder;
    if (m_frames <= 0 || !decoder.open(path.c_str())) {
        m_error = "cannot read the music " + path;
        return false;
    }
    std::vector<float> block(4096 * Mp3Decoder::kChannels);
    for (;;) {
        const int frames = decoder.read(block.data(), 4096);
        if (frames <= 0)
            break;
        // Averaging instead of adding keeps the mix within the range of the two channels.
        for (int i = 0; i < frames; ++i)
            m_samples.push_back(0.5f * (block[size_t(2 * i)] + block[size_t(2 * i + 1)]));
    }
    if (m_samples.empty()) {
        m_error = "no sound decoded from " + path;
        return false;
    }
    // The program's loop is lengthOf's frames long; the decoded samples are
    // read around it, so a short decode is padded with silence.
    m_samples.resize(size_t(m_frames), 0.0f);
    return true;
}

Offset Music::heardAgainst(const float* heard, int count, double showTime, double maxLagMs) const
{
    const int maxLag = int(std::lround(maxLagMs * kRate / 1000.0));
    // Starting maxLag early lines reference[maxLag] up with the music at showTime, as offsetOf
    // expects.
    const int64_t first = std::llround(showTime * kRate) - maxLag;
    std::vector<float> reference(size_t(count + 2 * maxLag));
    for (size_t i = 0; i < reference.size(); ++i) {
        // C++'s remainder keeps the sign, hence the second step: with 1000 frames, -5 gives -5,
        // then 995. The index is valid because load() made m_samples exactly m_frames long.
        const int64_t frame = ((first + int64_t(i)) % m_frames + m_frames) % m_frames;
        reference[i] = m_samples[size_t(frame)];
    }
    return offsetOf(heard, reference.data(), count, maxLag);
}

MonitorRecording::~MonitorRecording()
{
    stop();
}

bool MonitorRecording::start(const std::string& server, const std::string& source, int channels)
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = kRate;
    spec.channels = uint8_t(channels);
    // The source's channels are aux0, aux1, ...: PulseAudio mixes no aux
    // channel into a named one, so a stream of the default map would hear
    // silence.
    pa_channel_map map{};
    // PulseAudio allows at most 32 channels, the size of this map.
    map.channels = uint8_t(channels);
    for (int i = 0; i < channels; ++i)
        map.map[i] = pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + i);
    // Short fragments: each read's time stands for its frames to within one.
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    // 10 ms of sound: for 2 channels 3528 bytes, or 441 frames, the same amount run() reads at a
    // time.
    attributes.fragsize = uint32_t(channels * sizeof(float) * kRate / 100);
    int error = 0;
    m_stream = pa_simple_new(server.empty() ? nullptr : server.c_str(), "kalmorix-sync-measure", PA_STREAM_RECORD,
                             source.c_str(), "copies heard together", &spec, &map, &attributes, &error);
    if (!m_stream) {
        m_error = "cannot record " + source + ": " + pa_strerror(error);
        return false;
    }
    // Reset without the lock because the thread does not exist yet. Any earlier thread must have
    // been joined by stop(), even if it ended on a failed read: assigning over a joinable
    // std::thread terminates the program.
    m_channels = channels;
    m_stop = false;
    m_failed = false;
    m_firstFrame = 0.0;
    m_samples.clear();
    m_thread = std::thread(&MonitorRecording::run, this);
    return true;
}

void MonitorRecording::stop()
{
    // The order matters: run() checks the flag between reads and uses the stream until it returns,
    // so the stream is freed after the join. The samples stay readable, and a repeated call finds
    // nothing left to do.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_stream) {
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }
}

void MonitorRecording::run()
{
    std::vector<float> block(size_t(m_channels) * kRate / 100);
    while (!m_stop) {
        int error = 0;
        // Blocks until the block is full, so it runs outside the lock and callers can copy samples
        // meanwhile.
        if (pa_simple_read(m_stream, block.data(), block.size() * sizeof(float), &error) < 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The text is set before the flag, so a caller that sees failed() finds the reason in
            // error().
            m_error = std::string("the recording stopped: ") + pa_strerror(error);
            m_failed = true;
            return;
        }
        // Taken before waiting for the lock, which would make the time late.
        const double now = realtimeNow();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        // If 441 frames are in at 100.012 s, frame 0 was at 100.002; if 882 are in at 100.021, at
        // 100.001, and the earlier estimate is kept. 0.0 stands for no estimate yet.
        const double first = now - double(m_samples.size() / size_t(m_channels)) / kRate;
        if (m_firstFrame == 0.0 || first < m_firstFrame)
            m_firstFrame = first;
    }
}

std::string MonitorRecording::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

int64_t MonitorRecording::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Before the first start there are no channels to divide by.
    return m_channels ? int64_t(m_samples.size()) / m_channels : 0;
}

std::vector<float> MonitorRecording::samples() const
{
    // Copied under the lock, since an insert in run() may move the buffer.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

double MonitorRecording::realtimeOfFirstFrame() const
{
    // The estimate can still move earlier while recording goes on, so a value read late is the
    // better one.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstFrame;
}

} // namespace SyncMeasure
