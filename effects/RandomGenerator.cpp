#include "effects/RandomGenerator.h"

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

void RandomGenerator::setSource(Source source)
{
    s_source = source;
}

unsigned long RandomGenerator::drawCount()
{
    return s_drawCount;
}
