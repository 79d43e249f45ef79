#include "effects/RandomGenerator.h"

#include <cmath>
#include <cstdlib>

namespace {
RandomGenerator::Source s_source = nullptr;
unsigned long s_drawCount = 0;
} // namespace

int RandomGenerator::next()
{
    ++s_drawCount;
    if (s_source)
        return s_source();
    // glibc's rand() reaches 2^31 - 1; its top 15 bits give the range 0..32767
    // while staying one sequence.
    return std::rand() >> 16;
}

void RandomGenerator::seed(unsigned int seed)
{
    std::srand(seed);
}

unsigned int RandomGenerator::seedFor(double seconds)
{
    // Whole microseconds, so a time reached by from + n / fps and the same
    // time typed as --frame give the same seed despite rounding. The low 32
    // bits, taken in floating point so that no time can overflow an integer.
    if (!std::isfinite(seconds))
        return 0;
    constexpr double kWrap = 4294967296.0;
    double wrapped = std::fmod(std::round(seconds * 1e6), kWrap);
    if (wrapped < 0.0)
        wrapped += kWrap;
    return static_cast<unsigned int>(wrapped);
}

void RandomGenerator::setSource(Source source)
{
    s_source = source;
}

unsigned long RandomGenerator::drawCount()
{
    return s_drawCount;
}
