// SdlOutput: SDL device set-up and the real-time callback.
#include "sound/SdlOutput.h"

#include "sound/Mp3Decoder.h"
#include "sound/SoundStream.h"

#include <SDL.h>
#include <cstring>

namespace {
// 23 ms. A power of two because SDL rounds the device buffer up to one and
// its dummy driver then sleeps for that buffer's length per callback: asking
// for 882 frames gave 882-frame callbacks every 23 ms, a clock 14 % slow.
constexpr int kRequestedBufferFrames = 1024;
constexpr int64_t kLeadFrames = Mp3Decoder::kRate * 40 / 1000;
}

namespace {

bool startAudio()
{
    // SDL would otherwise install SIGINT/SIGTERM handlers that swallow Ctrl+C
    // in a Qt program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

} // namespace

bool SdlOutput::listDevices(std::vector<std::string>* names)
{
    if (!startAudio())
        return false;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0))
            names->push_back(name);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return true;
}

SdlOutput* SdlOutput::open(const char* device)
{
    if (!startAudio())
        return nullptr;

    SdlOutput* output = new SdlOutput;
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = Mp3Decoder::kRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Mp3Decoder::kChannels;
    wanted.samples = kRequestedBufferFrames;
    wanted.callback = &SdlOutput::callback;
    wanted.userdata = output;
    SDL_AudioSpec obtained;
    SDL_zero(obtained);
    // No allowed changes: SDL converts to whatever the hardware wants, so the
    // callback always fills 44100 Hz stereo float.
    output->m_device = SDL_OpenAudioDevice(device, 0, &wanted, &obtained, 0);
    if (output->m_device == 0) {
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(output->m_device, 0);
    return output;
}

void SdlOutput::play(SoundStream* stream)
{
    SoundStream* previous = m_current.exchange(stream, std::memory_order_acq_rel);
    if (previous && previous != stream)
        previous->supersede();
}

int64_t SdlOutput::seek(SoundStream* stream, int64_t frame)
{
    // The lock keeps the callback out while the ring is refilled.
    SDL_LockAudioDevice(m_device);
    const int64_t at = stream->seekTo(frame);
    SDL_UnlockAudioDevice(m_device);
    return at;
}

void SdlOutput::lockOutput()
{
    SDL_LockAudioDevice(m_device);
}

void SdlOutput::unlockOutput()
{
    SDL_UnlockAudioDevice(m_device);
}

void SdlOutput::setPaused(SoundStream* stream, bool paused)
{
    // The device keeps running and plays silence: the buffer already handed
    // out is heard to its end, and the clock stops there (see fill()).
    stream->setPaused(paused);
}

void SdlOutput::callback(void* self, unsigned char* bytes, int length)
{
    static_cast<SdlOutput*>(self)->fill(reinterpret_cast<float*>(bytes),
                                        length / (Mp3Decoder::kChannels * static_cast<int>(sizeof(float))));
}

void SdlOutput::fill(float* out, int frames)
{
    // Real-time thread: copy samples and update counters, nothing else.
    const int64_t now = PlayClock::nowNs();
    int got = 0;
    if (SoundStream* stream = m_current.load(std::memory_order_acquire)) {
        const int64_t start = stream->handedFrames();
        bool underrun = false;
        if (!stream->paused())
            got = stream->pull(out, frames, underrun);
        if (underrun)
            m_underruns.fetch_add(1, std::memory_order_relaxed);
        // The device starts playing a buffer about when it asks for the next
        // one, so this buffer is heard from now on, at the device rate. SDL
        // cannot say how late its device runs; a late callback on a busy
        // machine is mostly the driver's own timer, so while whole buffers
        // flow the clock may lead the last one by up to 40 ms. A short buffer
        // (an underrun, a pause, the end) stops it exactly where the sound stops.
        TimingReport report;
        report.stampNs = now;
        report.writtenFrames = start + got;
        report.delayFrames = got;
        report.capFrames = start + got + (got == frames ? kLeadFrames : 0);
        report.running = true;
        stream->publish(report);
    }
    std::memset(out + got * Mp3Decoder::kChannels, 0,
                static_cast<size_t>(frames - got) * Mp3Decoder::kChannels * sizeof(float));
}
