// Reads an MP3 file with libmpg123 at the file's own rate and channel count and
// converts it with SDL_AudioStream to the 44100 Hz stereo float frames that the
// device plays. Used by one thread at a time (opened on the GUI thread, then
// handed to the stream's decoder thread).
#pragma once

#include "sound/RateConverter.h"

#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

class Mp3Decoder
{
public:
    static constexpr int kRate = RateConverter::kRate;
    static constexpr int kChannels = RateConverter::kChannels;

    Mp3Decoder() = default;
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Opens a regular, non-empty file. Decodes nothing yet, so it is quick;
    // whether the file really is MPEG audio shows in sawAudio() after read().
    bool open(const char* path);

    // Up to maxFrames converted frames into out; 0 only once finished().
    int read(float* out, int maxFrames);

    // The input ended (end of file, or a decode error treated as its end) and
    // every converted frame has been read.
    bool finished() const { return m_finished; }

    // At least one MPEG frame decoded to samples.
    bool sawAudio() const { return m_sawAudio; }

    // The length of the file at `path` in output frames, from a scan of all
    // its frame headers (libmpg123's length, gapless, at the first frame's
    // rate); -1 when it cannot be read. Uses a handle of its own.
    static int64_t lengthOf(const char* path);

    // Frees the decoder and converter; read() then returns 0.
    void close();

    // Moves to output frame `frame` (clamped to the file's length as far as
    // libmpg123 knows it) and returns the frame reached; decoding goes on
    // from there. -1 when the file cannot seek (no audio seen yet, closed).
    int64_t seek(int64_t frame);

private:
    void decodeSome();
    bool setInputFormat(long rate, int channels);
    void endInput();
    RateConverter& current() { return m_converters[m_current]; }
    RateConverter& previous() { return m_converters[m_current ^ 1]; }

    mpg123_handle_struct* m_handle = nullptr;
    // Converter for the current input format, and the one before it: on a
    // format change mid-stream the old one is finished and drained first, so
    // no frames are lost at the switch.
    RateConverter m_converters[2];
    int m_current = 0;
    std::vector<unsigned char> m_pcm;
    bool m_inputDone = false;
    bool m_finished = false;
    bool m_sawAudio = false;
    long m_inputRate = 0;
    int m_inputChannels = 0;
};
