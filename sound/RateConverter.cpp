// RateConverter: SDL_AudioStream with an exact output length.
#include "sound/RateConverter.h"

#include <SDL.h>
#include <algorithm>

namespace {
constexpr int kOutFrameBytes = RateConverter::kChannels * static_cast<int>(sizeof(float));
// More than SDL's resampler holds back (its filter spans 512 input frames per side).
constexpr int kTailFrames = 1024;
} // namespace

RateConverter::~RateConverter()
{
    reset();
}

bool RateConverter::start(long inputRate, int inputChannels)
{
    reset();
    if (inputRate <= 0 || inputChannels < 1 || inputChannels > 2)
        return false;
    m_stream = SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(inputChannels), static_cast<int>(inputRate),
                                  AUDIO_F32SYS, kChannels, kRate);
    m_inputRate = inputRate;
    m_inputChannels = inputChannels;
    return m_stream != nullptr;
}

void RateConverter::reset()
{
    if (m_stream)
        SDL_FreeAudioStream(m_stream);
    m_stream = nullptr;
    m_inputRate = 0;
    m_inputChannels = 0;
    m_inputFrames = 0;
    m_outputFrames = 0;
    m_outputLimit = INT64_MAX;
    m_finished = false;
}

bool RateConverter::put(const void* pcm, int bytes)
{
    if (!m_stream || m_finished)
        return false;
    m_inputFrames += bytes / (m_inputChannels * static_cast<int>(sizeof(int16_t)));
    return SDL_AudioStreamPut(m_stream, pcm, bytes) == 0;
}

void RateConverter::finish()
{
    if (!m_stream || m_finished)
        return;
    m_finished = true;
    m_outputLimit = (m_inputFrames * kRate + m_inputRate / 2) / m_inputRate;
    // Silence after the end lets the resampler release the real last frames;
    // the output limit then cuts the silence off again.
    int16_t silence[kTailFrames * 2] = {};
    SDL_AudioStreamPut(m_stream, silence, kTailFrames * m_inputChannels * static_cast<int>(sizeof(int16_t)));
    SDL_AudioStreamFlush(m_stream);
}

int RateConverter::get(float* out, int maxFrames)
{
    if (!m_stream)
        return 0;
    const int64_t allowed = std::min<int64_t>(maxFrames, m_outputLimit - m_outputFrames);
    if (allowed <= 0)
        return 0;
    const int bytes = SDL_AudioStreamGet(m_stream, out, static_cast<int>(allowed) * kOutFrameBytes);
    if (bytes <= 0) {
        // A finished stream that has nothing more is done, whatever the limit says.
        if (m_finished)
            m_outputLimit = m_outputFrames;
        return 0;
    }
    m_outputFrames += bytes / kOutFrameBytes;
    return bytes / kOutFrameBytes;
}
