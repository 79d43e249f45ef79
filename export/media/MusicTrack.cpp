/*
 * Decodes a music file whole into one interleaved float vector and answers from it by frame
 * number. Frames outside the vector count as zeros, so a span may begin before the music or run
 * past its end. The spectrum goes through a window buffer held in the object, so unlike copying it
 * changes shared state.
 */
#include "export/media/MusicTrack.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

bool MusicTrack::load(const QString& path, QString* error)
{
    // The samples are moved in only after every check has passed, so a failed load leaves the
    // track empty and isLoaded() false.
    m_samples.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1: missing").arg(path);
        return false;
    }
    Mp3Decoder decoder;
    if (!decoder.open(QFile::encodeName(path).constData())) {
        *error = QStringLiteral("%1: unreadable").arg(path);
        return false;
    }
    constexpr int kChunk = 16384;
    std::vector<float> samples;
    samples.reserve(size_t(200) * kRate * 2);
    for (;;) {
        const size_t at = samples.size();
        // Grown by a full chunk for the decoder to write into, then cut back to the frames it
        // gave; the last read, of 0 frames, leaves no padding.
        samples.resize(at + size_t(kChunk) * 2);
        const int got = decoder.read(samples.data() + at, kChunk);
        samples.resize(at + size_t(got) * 2);
        if (got == 0)
            break;
    }
    if (!decoder.sawAudio() || samples.empty()) {
        *error = QStringLiteral("%1: not MPEG audio").arg(path);
        return false;
    }
    m_samples = std::move(samples);
    return true;
}

void MusicTrack::copy(int64_t first, int count, float* stereo) const
{
    const int64_t frames = frameCount();
    for (int i = 0; i < count; ++i) {
        const int64_t frame = first + i;
        const bool inside = frame >= 0 && frame < frames;
        stereo[2 * i] = inside ? m_samples[size_t(frame) * 2] : 0.0f;
        stereo[2 * i + 1] = inside ? m_samples[size_t(frame) * 2 + 1] : 0.0f;
    }
}

int64_t MusicTrack::windowEnd(double seconds)
{
    // Live play takes the frame being heard, rounded down, as the window's end.
    return int64_t(std::floor(seconds * kRate));
}

void MusicTrack::spectrumAt(double seconds, float* bands)
{
    // The end is exclusive: at 1.0 s it is 44100 and the last frame read is 44099; at 0 s the
    // whole window is silence.
    const int64_t first = windowEnd(seconds) - SpectrumFft::kSize;
    const int64_t frames = frameCount();
    for (int i = 0; i < SpectrumFft::kSize; ++i) {
        const int64_t frame = first + i;
        // The same mix, in float, as the output's history of heard frames.
        m_window[i] = frame >= 0 && frame < frames
            ? 0.5f * (m_samples[size_t(frame) * 2] + m_samples[size_t(frame) * 2 + 1])
            : 0.0f;
    }
    if (m_fft.isValid())
        m_fft.compute(m_window, bands);
    else
        std::fill(bands, bands + SpectrumFft::kBands, 0.0f);
}
