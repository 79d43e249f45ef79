// A small seeded xorshift generator: the data generator's only source of
// randomness, so every run makes the same files.
#pragma once

#include <cstdint>

class Rng
{
public:
    explicit Rng(std::uint32_t seed) : m_state(seed ? seed : 1u) {}

    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // 0 to 1, and -1 to 1.
    double unit() { return next() * (1.0 / 4294967296.0); }
    double white() { return next() * (2.0 / 4294967296.0) - 1.0; }
    int below(int n) { return static_cast<int>(unit() * n); }

private:
    std::uint32_t m_state = 1;
};
