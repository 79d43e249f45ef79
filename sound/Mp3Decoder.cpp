// Mp3Decoder: libmpg123 decoding plus SDL_AudioStream rate and channel conversion.
#include "sound/Mp3Decoder.h"

#include "sound/SoundSeams.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mpg123.h>
#include <sys/stat.h>

namespace {

std::atomic<bool> s_seeksFail{false};

} // namespace

void sound::setSeeksFail(bool on)
{
    s_seeksFail.store(on, std::memory_order_relaxed);
}

Mp3Decoder::~Mp3Decoder()
{
    close();
}

bool Mp3Decoder::open(const char* path)
{
    close();
    // mpg123 would "open" a directory or an empty file and fail later; refuse
    // them here so a failed open never leaves a half-made stream.
    struct stat info;
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return false;

    int error = MPG123_OK;
    m_handle = mpg123_new(nullptr, &error);
    if (!m_handle)
        return false;
    // Quiet: a non-audio file must not print. No resync: after the first frame
    // a broken frame ends the stream instead of letting the parser hunt for
    // sync words in garbage. No internal resampling: SDL converts to 44100.
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_RESYNC, 0);
    mpg123_param(m_handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (mpg123_open(m_handle, path) != MPG123_OK) {
        close();
        return false;
    }
    m_pcm.resize(mpg123_outblock(m_handle));
    m_inputDone = false;
    m_finished = false;
    m_sawAudio = false;
    return true;
}

int64_t Mp3Decoder::lengthOf(const char* path)
{
    Mp3Decoder decoder;
    if (!decoder.open(path) || mpg123_scan(decoder.m_handle) != MPG123_OK)
        return -1;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder.m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0)
        return -1;
    const off_t samples = mpg123_length(decoder.m_handle);
    if (samples < 0)
        return -1;
    // Rounded as RateConverter rounds the converted length.
    return (static_cast<int64_t>(samples) * kRate + rate / 2) / rate;
}

void Mp3Decoder::close()
{
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
        m_handle = nullptr;
    }
    m_converters[0].reset();
    m_converters[1].reset();
    m_inputDone = true;
    m_finished = true;
}

int Mp3Decoder::read(float* out, int maxFrames)
{
    int got = 0;
    while (got < maxFrames && !m_finished) {
        if (previous().isActive()) {
            got += previous().get(out + got * kChannels, maxFrames - got);
            if (previous().drained())
                previous().reset();
            continue;
        }
        got += current().get(out + got * kChannels, maxFrames - got);
        if (got == maxFrames)
            break;
        if (m_inputDone) {
            if (!current().isActive() || current().drained())
                m_finished = true;
            continue;
        }
        decodeSome();
    }
    return got;
}

void Mp3Decoder::decodeSome()
{
    size_t done = 0;
    const int result = mpg123_read(m_handle, m_pcm.data(), m_pcm.size(), &done);
    if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        mpg123_frameinfo2 info;
        // Free format (no bit rate in the header) is what mpg123 falls back to
        // when random bytes happen to hold one sync word; real encoders all but
        // never write it, so it is refused rather than played as noise.
        if (mpg123_info2(m_handle, &info) != MPG123_OK || info.bitrate == 0
            || mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK
            || !setInputFormat(rate, channels)) {
            endInput();
            return;
        }
    }
    // mpg123 hands the last bytes over together with MPG123_DONE: keep them
    // before looking at the result.
    if (done > 0 && current().isActive()) {
        if (!current().put(m_pcm.data(), static_cast<int>(done))) {
            endInput();
            return;
        }
        m_sawAudio = true;
    }
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
        endInput();
}

bool Mp3Decoder::setInputFormat(long rate, int channels)
{
    m_inputRate = rate;
    m_inputChannels = channels;
    if (current().matches(rate, channels))
        return true;
    if (current().isActive()) {
        // read() drains the previous converter before it asks for more input,
        // so there is never more than one waiting to be drained.
        current().finish();
        m_current ^= 1;
    }
    return current().start(rate, channels);
}

void Mp3Decoder::endInput()
{
    current().finish();
    m_inputDone = true;
}

int64_t Mp3Decoder::seek(int64_t frame)
{
    if (!m_handle || m_inputRate <= 0)
        return -1;
    int64_t input = frame * m_inputRate / kRate;
    const off_t length = mpg123_length(m_handle);
    if (length >= 0)
        input = std::min<int64_t>(input, length);
    input = std::max<int64_t>(input, 0);
    const off_t reached = s_seeksFail.load(std::memory_order_relaxed)
        ? off_t(MPG123_ERR)
        : mpg123_seek(m_handle, static_cast<off_t>(input), SEEK_SET);
    if (reached < 0)
        return -1;
    // In a file whose rate changes from frame to frame libmpg123 counts
    // samples of different rates as one, and may say it reached a place past
    // the one asked for (found by fuzzing: a 0.6 s file "reached" 2 s). The
    // clock must never run ahead of the sound, so the place asked for is
    // reported then.
    const int64_t landed = std::min<int64_t>(static_cast<int64_t>(reached), input);
    // Fresh converters: nothing converted for the old position may follow.
    m_converters[0].reset();
    m_converters[1].reset();
    m_current = 0;
    if (!current().start(m_inputRate, m_inputChannels))
        return -1;
    m_inputDone = false;
    m_finished = false;
    return (landed * kRate + m_inputRate / 2) / m_inputRate;
}
