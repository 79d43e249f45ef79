// AudioOutput: SDL device set-up and the real-time callback.
#include "AudioOutput.h"

#include "Mp3Decoder.h"
#include "SoundStream.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// 23 ms. A power of two because SDL rounds the device buffer up to one and
// its dummy driver then sleeps for that buffer's length per callback: asking
// for 882 frames gave 882-frame callbacks every 23 ms, a clock 14 % slow.
constexpr int kRequestedBufferFrames = 1024;
}

AudioOutput* AudioOutput::open()
{
    // SDL would otherwise install SIGINT/SIGTERM handlers that swallow Ctrl+C
    // in a Qt program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;

    AudioOutput* output = new AudioOutput;
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = Mp3Decoder::kRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Mp3Decoder::kChannels;
    wanted.samples = kRequestedBufferFrames;
    wanted.callback = &AudioOutput::callback;
    wanted.userdata = output;
    SDL_AudioSpec obtained;
    SDL_zero(obtained);
    // No allowed changes: SDL converts to whatever the hardware wants, so the
    // callback always fills 44100 Hz stereo float.
    output->m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (output->m_device == 0) {
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->m_bufferFrames = obtained.samples;
    SDL_PauseAudioDevice(output->m_device, 0);
    return output;
}

void AudioOutput::play(SoundStream* stream)
{
    SoundStream* previous = m_current.exchange(stream, std::memory_order_acq_rel);
    if (previous && previous != stream)
        previous->supersede();
}

void AudioOutput::callback(void* self, unsigned char* bytes, int length)
{
    static_cast<AudioOutput*>(self)->fill(reinterpret_cast<float*>(bytes),
                                          length / (Mp3Decoder::kChannels * static_cast<int>(sizeof(float))));
}

void AudioOutput::fill(float* out, int frames)
{
    // Real-time thread: copy samples and update counters, nothing else.
    const int64_t now = PlayClock::nowNs();
    int got = 0;
    if (SoundStream* stream = m_current.load(std::memory_order_acquire)) {
        bool underrun = false;
        got = stream->pull(out, frames, now, underrun);
        if (underrun)
            m_underruns.fetch_add(1, std::memory_order_relaxed);
    }
    std::memset(out + got * Mp3Decoder::kChannels, 0,
                static_cast<size_t>(frames - got) * Mp3Decoder::kChannels * sizeof(float));

    const int64_t start = m_deviceFrames;
    for (int i = 0; i < frames; ++i) {
        const float mono = 0.5f * (out[2 * i] + out[2 * i + 1]);
        m_history[(start + i) & (kHistoryFrames - 1)].store(mono, std::memory_order_relaxed);
    }
    m_deviceFrames = start + frames;
    m_deviceClock.publish(start, frames, now);
}

bool AudioOutput::copyHeard(float* out, int count, int64_t nowNs) const
{
    PlayClock::Snapshot snapshot;
    if (!m_deviceClock.read(snapshot)) {
        std::fill(out, out + count, 0.0f);
        return true;
    }
    const int64_t end = static_cast<int64_t>(std::floor(PlayClock::heardFrame(snapshot, nowNs, Mp3Decoder::kRate)));
    const int64_t first = end - count;
    for (int i = 0; i < count; ++i) {
        const int64_t frame = first + i;
        out[i] = frame < 0 ? 0.0f : m_history[frame & (kHistoryFrames - 1)].load(std::memory_order_relaxed);
    }
    // The callback writes at most one buffer past the published clock; if a
    // newer clock shows it has since wrapped onto the frames we copied, the
    // copy may mix old and new samples.
    PlayClock::Snapshot after;
    m_deviceClock.read(after);
    return after.startFrame + 2 * after.frames - first <= kHistoryFrames;
}
