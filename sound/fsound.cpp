// The FSOUND_ functions and the test hooks: thin C-linkage wrappers over
// the sound output, SoundStream and SpectrumFft.
//
// Every operation is called on the GUI thread. The layer's state lives in
// heap objects that are never freed and in static arrays without destructors,
// so exit and static destruction never pull anything from under the device
// thread or a stream thread that is still in its end callback.
#include "sound/fsound.h"

#include "sound/ClockFollowing.h"

#include "sound/OutputGain.h"
#include "sound/PulseOutput.h"
#include "sound/QuietAudioLibraries.h"
#include "sound/SdlOutput.h"
#include "sound/SoundSeams.h"
#include "sound/SoundStream.h"
#include "sound/SpectrumFft.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SoundOutput* s_output = nullptr;
SpectrumFft* s_fft = nullptr;
SoundStream* s_openedStreams = nullptr;
SoundStream* s_playing = nullptr;
bool s_spectrumActive = false;
bool s_overrideActive = false;
// FSOUND_SetVolume's volume, 0 to 255; OutputGain holds it as a gain.
int s_volume = 255;
// The stream position the spectrum ends at, in ms; negative: the heard one.
int s_spectrumPositionMs = -1;

float s_spectrum[SpectrumFft::kBands];
float s_override[SpectrumFft::kBands];
float s_heard[SpectrumFft::kSize];

// The spectrum unit is a tag: only its address matters.
char s_fftUnit;

// The outputs FSOUND_GetNumDrivers listed, and whether they are the sound
// server's sinks (else SDL's devices); the one FSOUND_SetDriver chose.
std::vector<std::string>* s_drivers = nullptr;
bool s_driversArePulse = false;
const std::string* s_driver = nullptr;

// SDL_AUDIODRIVER set means SDL with that driver, never the sound server.
bool sdlAsked()
{
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver && *driver;
}

void listDrivers()
{
    if (s_drivers)
        return;
    QuietAudioLibraries::install();
    s_drivers = new std::vector<std::string>;
    s_driversArePulse = !sdlAsked() && PulseOutput::listSinks(s_drivers);
    if (!s_driversArePulse)
        SdlOutput::listDevices(s_drivers);
}

} // namespace

extern "C" {

signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags)
{
    // The device always runs at 44100 Hz stereo (what the show asks for); the
    // channel count and flags have no meaning for a single-stream player.
    (void)mixRate;
    (void)maxSoftwareChannels;
    (void)flags;
    if (s_output)
        return 1;
    QuietAudioLibraries::install();
    if (s_driver) {
        // The output chosen, on the side that listed it, or none.
        if (s_driversArePulse)
            s_output = PulseOutput::open(s_driver->c_str());
        else
            s_output = SdlOutput::open(s_driver->c_str());
    } else {
        // A PulseAudio-compatible server first, as desktop players do, then
        // SDL (plain ALSA and the rest). SDL_AUDIODRIVER names an SDL driver,
        // so it goes straight to SDL.
        if (!sdlAsked())
            s_output = PulseOutput::open();
        if (!s_output)
            s_output = SdlOutput::open();
    }
    if (!s_output)
        return 0;
    s_fft = new SpectrumFft;
    return 1;
}

int FSOUND_GetNumDrivers()
{
    listDrivers();
    return static_cast<int>(s_drivers->size());
}

const char* FSOUND_GetDriverName(int id)
{
    listDrivers();
    if (id < 0 || id >= static_cast<int>(s_drivers->size()))
        return nullptr;
    return (*s_drivers)[static_cast<size_t>(id)].c_str();
}

signed char FSOUND_SetDriver(int id)
{
    if (s_output || !FSOUND_GetDriverName(id))
        return 0;
    s_driver = &(*s_drivers)[static_cast<size_t>(id)];
    return 1;
}

FSOUND_DSPUNIT* FSOUND_DSP_GetFFTUnit()
{
    return reinterpret_cast<FSOUND_DSPUNIT*>(&s_fftUnit);
}

signed char FSOUND_DSP_SetActive(FSOUND_DSPUNIT* unit, signed char active)
{
    if (unit != FSOUND_DSP_GetFFTUnit())
        return 0;
    s_spectrumActive = active != 0;
    return 1;
}

FSOUND_STREAM* FSOUND_Stream_Open(const char* path, unsigned int mode, int offset, int length)
{
    // Only whole files from their start are played.
    (void)mode;
    (void)offset;
    (void)length;
    SoundStream* stream = SoundStream::open(path);
    if (!stream)
        return nullptr;
    stream->setLengthFrames(Mp3Decoder::lengthOf(path));
    stream->setNextOpened(s_openedStreams);
    s_openedStreams = stream;
    return reinterpret_cast<FSOUND_STREAM*>(stream);
}

signed char FSOUND_Stream_SetEndCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback, void* userData)
{
    if (!stream)
        return 0;
    reinterpret_cast<SoundStream*>(stream)->setEndCallback(callback, userData);
    return 1;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream)
{
    (void)channel;
    if (!s_output || !stream)
        return -1;
    SoundStream* soundStream = reinterpret_cast<SoundStream*>(stream);
    // The ring already holds the first frames, so the device may take the
    // stream before its decoder thread runs.
    if (!soundStream->startThread())
        return -1;
    s_output->play(soundStream);
    s_playing = soundStream;
    return 0;
}

signed char FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms)
{
    if (!stream)
        return 0;
    SoundStream* soundStream = reinterpret_cast<SoundStream*>(stream);
    // Rounded up to a whole frame, so the position, which is rounded down to
    // whole milliseconds, reads back exactly `ms` (35123 ms is frame 1548924.3).
    const int64_t frame = (static_cast<int64_t>(ms < 0 ? 0 : ms) * Mp3Decoder::kRate + 999) / 1000;
    const int64_t at = s_output && soundStream == s_playing ? s_output->seek(soundStream, frame)
                                                            : soundStream->seekTo(frame);
    // A seek that failed changed nothing: the sound plays on where it was.
    if (at < 0)
        return 0;
    soundStream->jumpClock(at);
    return 1;
}

signed char FSOUND_SetPaused(int channel, signed char paused)
{
    (void)channel;
    if (!s_output || !s_playing)
        return 0;
    s_output->setPaused(s_playing, paused != 0);
    return 1;
}

signed char FSOUND_GetPaused(int channel)
{
    (void)channel;
    return s_playing && s_playing->paused() ? 1 : 0;
}

int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream)
{
    if (!stream)
        return 0;
    const int64_t frames = reinterpret_cast<SoundStream*>(stream)->lengthFrames();
    return frames > 0 ? static_cast<int>(std::min<int64_t>(frames * 1000 / Mp3Decoder::kRate, INT_MAX)) : 0;
}

signed char FSOUND_SetVolume(int channel, int vol)
{
    (void)channel;
    s_volume = std::clamp(vol, 0, 255);
    OutputGain::set(static_cast<float>(s_volume) / 255.0f);
    return 1;
}

int FSOUND_GetVolume(int channel)
{
    (void)channel;
    return s_volume;
}

int FSOUND_Stream_GetTime(FSOUND_STREAM* stream)
{
    if (!stream)
        return 0;
    return reinterpret_cast<SoundStream*>(stream)->positionMs(PlayClock::nowNs());
}

float* FSOUND_DSP_GetSpectrum()
{
    if (s_overrideActive) {
        std::memcpy(s_spectrum, s_override, sizeof(s_spectrum));
    } else if (!s_spectrumActive || !s_playing || !s_fft || !s_fft->isValid()
               || !(s_spectrumPositionMs >= 0
                        ? s_playing->copyBefore(s_heard, SpectrumFft::kSize,
                                                static_cast<int64_t>(s_spectrumPositionMs) * Mp3Decoder::kRate / 1000)
                        : s_playing->copyHeard(s_heard, SpectrumFft::kSize, PlayClock::nowNs()))) {
        std::memset(s_spectrum, 0, sizeof(s_spectrum));
    } else {
        s_fft->compute(s_heard, s_spectrum);
    }
    return s_spectrum;
}

} // extern "C"

namespace sound {

void setSpectrumOverride(const float* bands)
{
    s_overrideActive = bands != nullptr;
    if (bands)
        std::memcpy(s_override, bands, sizeof(s_override));
}

void setSpectrumPosition(int milliseconds)
{
    s_spectrumPositionMs = milliseconds;
}

unsigned long underrunCount()
{
    return s_output ? s_output->underruns() : 0;
}

bool lockOutput()
{
    if (!s_output)
        return false;
    s_output->lockOutput();
    return true;
}

void unlockOutput()
{
    if (s_output)
        s_output->unlockOutput();
}

const char* outputName()
{
    return s_output ? s_output->name() : "";
}

const char* outputDevice()
{
    return s_output && s_driver ? s_driver->c_str() : "";
}

bool outputAway()
{
    return s_output && s_output->isAway();
}

} // namespace sound

namespace sound {

int64_t steadyNowNs()
{
    return PlayClock::nowNs();
}

void followClock(FSOUND_STREAM* stream, int64_t steadyNs, double seconds, double loopSeconds)
{
    if (!stream)
        return;
    ClockLine::Line line;
    line.steadyNs = steadyNs;
    line.frame = seconds * Mp3Decoder::kRate;
    line.loopFrames = loopSeconds > 0.0 ? static_cast<int64_t>(std::llround(loopSeconds * Mp3Decoder::kRate)) : 0;
    reinterpret_cast<SoundStream*>(stream)->followLine(line);
}

ClockFollowing clockFollowing(FSOUND_STREAM* stream)
{
    ClockFollowing state;
    if (!stream)
        return state;
    const SoundStream::Following following = reinterpret_cast<SoundStream*>(stream)->following();
    state.active = following.active;
    state.placements = following.placements;
    state.rate = following.rate;
    state.errorSeconds = following.errorSeconds;
    return state;
}

} // namespace sound
