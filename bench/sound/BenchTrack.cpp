// BenchTrack: generates the benchmark MP3 with lame.
#include "BenchTrack.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

// Synthesises the signal as raw 16-bit stereo, has lame encode it, then deletes the raw file
// whether or not that worked.
std::string benchTrack(int seconds)
{
    const std::string path = "/tmp/kalmorix-bench-" + std::to_string(seconds) + "s.mp3";
    struct stat info;
    // The name depends only on the length, so after a change to the signal an old file must be
    // deleted to be made again.
    if (stat(path.c_str(), &info) == 0 && info.st_size > 0)
        return path;
    const std::string raw = path + ".raw";
    FILE* file = std::fopen(raw.c_str(), "wb");
    if (!file)
        return {};
    const int frames = 44100 * seconds;
    std::vector<short> block(2 * 4410);
    // Blocks of 0.1 s, ten to each second, so the last one ends exactly at the requested length.
    for (int start = 0; start < frames; start += 4410) {
        for (int i = 0; i < 4410; ++i) {
            const double t = (start + i) / 44100.0;
            // Multiplied by t in the phase, this makes the pitch rise by 100 Hz a second, not 50.
            const double sweep = 200.0 + 50.0 * t;
            // Amplitudes add up to at most 0.5, so the conversion to short cannot overflow.
            const double left = 0.3 * std::sin(2 * M_PI * sweep * t) + 0.2 * std::sin(2 * M_PI * 440.0 * t);
            const double right = 0.3 * std::sin(2 * M_PI * 1.5 * sweep * t) + 0.2 * std::sin(2 * M_PI * 660.0 * t);
            block[2 * i] = static_cast<short>(32767 * left);
            block[2 * i + 1] = static_cast<short>(32767 * right);
        }
        std::fwrite(block.data(), sizeof(short), block.size(), file);
    }
    std::fclose(file);
    const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m j -b 128 '"
        + raw + "' '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::remove(raw.c_str());
    return status == 0 ? path : std::string();
}
