// The program's one random sequence, values 0 to 32767, shared in drawing
// order by the noise overlay and every slice. The playing show seeds it only
// under --sync; the export, and the show under --sync, seed it from each
// frame's time (seedFor), so a frame is the same however the export is cut
// and on every copy that shows the same moment.
#pragma once

class RandomGenerator
{
public:
    RandomGenerator() = delete;

    // Next value of the sequence, 0 to 32767.
    static int next();
    // The double nearest 1/32766: scales a value to 0 .. 32767/32766.
    static constexpr double scale = 3.051944088384301e-05;

    // Restarts the sequence from a seed (the export, tests), or replaces it
    // with a function (tests; null goes back to the built-in sequence).
    static void seed(unsigned int seed);
    // The seed for the frame at `seconds` of the show: its whole
    // microseconds, low 32 bits; 0 for a time that is not finite.
    static unsigned int seedFor(double seconds);
    using Source = int (*)();
    static void setSource(Source source);
    // Values handed out so far (for tests that count draws).
    static unsigned long drawCount();
};
