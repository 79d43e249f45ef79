// Converts 16-bit PCM at a file's rate and channel count to 44100 Hz stereo
// float with SDL_AudioStream, and makes the output exactly as long as the
// input: SDL 2.26 keeps back about 512 input frames of resampler look-ahead
// even after a flush, which would cut up to 64 ms off the end of an 8 kHz file.
#pragma once

#include <cstdint>

struct _SDL_AudioStream;

class RateConverter
{
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool start(long inputRate, int inputChannels);
    void reset();
    bool isActive() const { return m_stream != nullptr; }
    bool matches(long inputRate, int inputChannels) const
    {
        return m_stream && inputRate == m_inputRate && inputChannels == m_inputChannels;
    }

    bool put(const void* pcm, int bytes);
    // No more input: pushes the held-back tail out. get() then returns what
    // is left, up to the exact converted length.
    void finish();
    // Up to maxFrames converted frames.
    int get(float* out, int maxFrames);
    // finish() was called and every frame has been taken.
    bool drained() const { return m_finished && m_outputFrames >= m_outputLimit; }

private:
    _SDL_AudioStream* m_stream = nullptr;
    long m_inputRate = 0;
    int m_inputChannels = 0;
    int64_t m_inputFrames = 0;
    int64_t m_outputFrames = 0;
    int64_t m_outputLimit = INT64_MAX;
    bool m_finished = false;
};
