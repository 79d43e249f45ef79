// Fuzzes opening an MP3 stream and decoding it to the end, as the sound
// layer's stream thread does, without an audio device.
#include "sound/Mp3Decoder.h"
#include "sound/SoundStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string s_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = getenv("TMPDIR");
    s_path = std::string(dir ? dir : "/tmp") + "/fuzz_mp3-" + std::to_string(getpid()) + ".mp3";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(s_path.c_str(), "wb");
    if (!file)
        abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // What FSOUND_Stream_Open does (it keeps every stream it opens for the
    // whole run, which a fuzzer cannot afford): open and prefill.
    delete SoundStream::open(s_path.c_str());

    // Then the whole file, as the stream thread decodes it.
    Mp3Decoder decoder;
    if (!decoder.open(s_path.c_str()))
        return 0;
    std::vector<float> chunk(2048 * Mp3Decoder::kChannels);
    // A few KB of input cannot make more than minutes of audio (8 kHz mono
    // at the lowest bit rate is ~1000 frames of output per 100 bytes).
    long long total = 0;
    while (!decoder.finished()) {
        const int frames = decoder.read(chunk.data(), 2048);
        if (frames < 0 || frames > 2048)
            abort();
        total += frames;
        if (total > 44100LL * 600)
            abort();
    }
    return 0;
}
