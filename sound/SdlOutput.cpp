// SdlOutput: SDL device set-up, the real-time callback, and the watcher that
// reopens a device that was lost.
#include "sound/SdlOutput.h"

#include "sound/Mp3Decoder.h"
#include "sound/PlayClock.h"
#include "sound/SoundStream.h"

#include <SDL.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <time.h>

namespace {
// 23 ms. A power of two because SDL rounds the device buffer up to one and
// its dummy driver then sleeps for that buffer's length per callback: asking
// for 882 frames gave 882-frame callbacks every 23 ms, a clock 14 % slow.
constexpr int kRequestedBufferFrames = 1024;
constexpr int64_t kLeadFrames = Mp3Decoder::kRate * 40 / 1000;
// How often the watcher looks at the device, and (in those steps) how often
// it asks for the list of devices while the device is away.
constexpr int64_t kWatchNs = 10'000'000;
constexpr int kListEvery = 50;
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
    if (device)
        output->m_deviceName = device;
    output->m_device = output->openDevice();
    if (output->m_device == 0) {
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(output->m_device, 0);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // Without the watcher the device plays as any other; once lost it is
    // never opened again (SDL goes on calling back into nothing).
    if (pthread_create(&thread, &attributes, &SdlOutput::watchMain, output) != 0)
        std::fprintf(stderr, "SdlOutput::open(): pthread_create(): no watcher for %s.\n",
                     output->deviceLabel().c_str());
    pthread_attr_destroy(&attributes);
    return output;
}

unsigned int SdlOutput::openDevice()
{
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = Mp3Decoder::kRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Mp3Decoder::kChannels;
    wanted.samples = kRequestedBufferFrames;
    wanted.callback = &SdlOutput::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    SDL_zero(obtained);
    // No allowed changes: SDL converts to whatever the hardware wants, so the
    // callback always fills 44100 Hz stereo float.
    return SDL_OpenAudioDevice(m_deviceName.empty() ? nullptr : m_deviceName.c_str(), 0, &wanted, &obtained, 0);
}

void SdlOutput::play(SoundStream* stream)
{
    std::lock_guard<std::mutex> device(m_deviceMutex);
    SDL_LockAudioDevice(m_device);
    SoundStream* previous = m_current.exchange(stream, std::memory_order_acq_rel);
    if (previous && previous != stream)
        previous->supersede();
    m_awayClock.moved(stream, stream->handedFrames());
    SDL_UnlockAudioDevice(m_device);
}

int64_t SdlOutput::seek(SoundStream* stream, int64_t frame)
{
    // The decoder moves and decodes ahead outside the lock, while the
    // callback plays on; the lock keeps the callback out of the swap only.
    const int64_t at = stream->prepareSeek(frame);
    if (at < 0)
        return -1;
    std::lock_guard<std::mutex> device(m_deviceMutex);
    SDL_LockAudioDevice(m_device);
    stream->commitSeek();
    if (stream == m_current.load(std::memory_order_relaxed))
        m_awayClock.moved(stream, at);
    SDL_UnlockAudioDevice(m_device);
    return at;
}

void SdlOutput::lockOutput()
{
    m_deviceMutex.lock();
    SDL_LockAudioDevice(m_device);
}

void SdlOutput::unlockOutput()
{
    SDL_UnlockAudioDevice(m_device);
    m_deviceMutex.unlock();
}

void SdlOutput::setPaused(SoundStream* stream, bool paused)
{
    // The device keeps running and plays silence: the buffer already handed
    // out is heard to its end, and the clock stops there (see fill()).
    std::lock_guard<std::mutex> device(m_deviceMutex);
    if (m_awayClock.isAway() && stream == m_current.load(std::memory_order_relaxed) && stream->paused() != paused) {
        SDL_LockAudioDevice(m_device);
        m_awayClock.pausing(stream, paused);
        SDL_UnlockAudioDevice(m_device);
    }
    stream->setPaused(paused);
}

void* SdlOutput::watchMain(void* self)
{
    static_cast<SdlOutput*>(self)->watch();
    return nullptr;
}

std::string SdlOutput::deviceLabel() const
{
    return m_deviceName.empty() ? std::string("the default device") : "the device '" + m_deviceName + "'";
}

bool SdlOutput::deviceListed() const
{
    // SDL's default is whatever the system's default is now: opening it is
    // the only way to know whether there is one.
    if (m_deviceName.empty())
        return true;
    // Asking for the count makes SDL look again where it cannot follow
    // devices itself.
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && m_deviceName == name)
            return true;
    }
    return false;
}

void SdlOutput::watch()
{
    // Never ends: the output lives as long as the process.
    int step = 0;
    for (;;) {
        const timespec pause{0, static_cast<long>(kWatchNs)};
        nanosleep(&pause, nullptr);
        std::lock_guard<std::mutex> device(m_deviceMutex);
        if (!m_awayClock.isAway()) {
            if (SDL_GetAudioDeviceStatus(m_device) != SDL_AUDIO_STOPPED) {
                // Back for a while: its next loss is said again. A device
                // that goes again at once (a default that opens and fails)
                // is said once.
                if (m_stepsBack < kListEvery && ++m_stepsBack == kListEvery)
                    m_lossSaid = false;
                continue;
            }
            // Lost: from now on the clock runs by the wall clock from the
            // frame heard last, and this thread takes the stream meanwhile.
            SDL_LockAudioDevice(m_device);
            m_awayClock.gone(m_current.load(std::memory_order_acquire));
            SDL_UnlockAudioDevice(m_device);
            if (!m_lossSaid)
                std::fprintf(stderr, "SdlOutput::watch(): %s went away.\n", deviceLabel().c_str());
            m_lossSaid = true;
            step = 0;
            continue;
        }
        SDL_LockAudioDevice(m_device);
        m_awayClock.follow(m_current.load(std::memory_order_acquire));
        SDL_UnlockAudioDevice(m_device);
        if (++step % kListEvery != 0 || !deviceListed())
            continue;
        const unsigned int reopened = openDevice();
        if (reopened == 0)
            continue;
        // The new device's callback takes the stream from the clock's frame
        // (drained up to it while the new device is still paused, and the
        // old one's callback is gone) and its reports move the clock from
        // there.
        SDL_CloseAudioDevice(m_device);
        m_device = reopened;
        m_awayClock.back(m_current.load(std::memory_order_acquire));
        m_stepsBack = 0;
        SDL_PauseAudioDevice(m_device, 0);
    }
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
    SoundStream* stream = m_awayClock.isAway() ? nullptr : m_current.load(std::memory_order_acquire);
    if (stream) {
        SoundStream::Pulled pulled;
        pulled.first = pulled.last = static_cast<double>(stream->handedFrames());
        // This buffer is heard from now on (below).
        if (!stream->paused())
            pulled = stream->pullAt(out, frames, now, true, now);
        if (pulled.underrun)
            m_underruns.fetch_add(1, std::memory_order_relaxed);
        got = pulled.silence + pulled.frames;
        // The device starts playing a buffer about when it asks for the next
        // one, so this buffer is heard from now on, at the device rate. SDL
        // cannot say how late its device runs; a late callback on a busy
        // machine is mostly the driver's own timer, so while whole buffers
        // flow the clock may lead the last one by up to 40 ms. A short buffer
        // (an underrun, a pause, the end) stops it exactly where the sound stops.
        // Music placed on a clock behind silence counts down to its frame.
        TimingReport report;
        report.stampNs = now;
        report.writtenFrames = static_cast<int64_t>(std::floor(pulled.last));
        report.delayFrames = report.writtenFrames - static_cast<int64_t>(std::floor(pulled.first)) + pulled.silence;
        report.capFrames = report.writtenFrames + (got == frames ? kLeadFrames : 0);
        report.running = true;
        stream->publish(report);
    }
    std::memset(out + got * Mp3Decoder::kChannels, 0,
                static_cast<size_t>(frames - got) * Mp3Decoder::kChannels * sizeof(float));
}
