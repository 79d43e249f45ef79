// Fuzzes the MP3 path as the sound layer runs it: SoundStream over the
// decoder (open with its prefill, seeks that refill the ring, the frames the
// output pulls, the spectrum's copy of what was heard), then the whole file
// through the decoder as the stream thread decodes it. No audio device: the
// output's part is the pull, done here on the fuzzer's thread.
#include "sound/Mp3Decoder.h"
#include "sound/PlayClock.h"
#include "sound/SoundStream.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string s_path;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_mp3: %s\n", what);
    abort();
}

// Pulls what the ring holds, checking every sample.
void pullAll(SoundStream* stream)
{
    std::vector<float> out(1024 * Mp3Decoder::kChannels);
    for (int i = 0; i < 64; ++i) {
        bool underrun = false;
        const int64_t before = stream->handedFrames();
        const int got = stream->pull(out.data(), 1024, underrun);
        if (got < 0 || got > 1024 || stream->handedFrames() != before + got)
            fail("pull handed a wrong count");
        for (int s = 0; s < got * Mp3Decoder::kChannels; ++s) {
            if (!std::isfinite(out[size_t(s)]))
                fail("a sample is not a finite number");
        }
        if (got < 1024)
            return;
    }
}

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

    // What FSOUND_Stream_Open does: open and prefill. The stream thread is
    // never started, so the stream can be freed here.
    if (SoundStream* stream = SoundStream::open(s_path.c_str())) {
        pullAll(stream);
        // Seeks as the keys and --start make them: into the file, back to
        // the start, past the end, and to a place the input's last bytes pick.
        uint32_t pick = 0;
        for (size_t i = size >= 4 ? size - 4 : 0; i < size; ++i)
            pick = pick << 8 | data[i];
        const int64_t targets[] = {int64_t(pick % (44100 * 8)), 0, 44100LL * 3600, 2048, int64_t(pick % 4096)};
        for (const int64_t target : targets) {
            const int64_t at = stream->seekTo(target);
            if (at >= 0 && stream->handedFrames() != at)
                fail("a seek did not land where it said");
            if (at > target + 44100)
                fail("a seek went far past its target");
            pullAll(stream);
            float heard[4096];
            stream->copyHeard(heard, 4096, PlayClock::nowNs());
        }
        delete stream;
    }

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
            fail("read returned a wrong count");
        total += frames;
        if (total > 44100LL * 600)
            fail("more than ten minutes of sound from a few KB");
    }
    return 0;
}
