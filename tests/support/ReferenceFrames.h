// The fixed inputs the show's reference frames (tests/show/reference) are
// drawn with, in place of what is sound-driven or random, and their moments.
// Shared by every test that draws the show and compares it with those frames.
#pragma once

#include "effects/RandomGenerator.h"
#include "sound/SoundSeams.h"
#include "support/ImageCompare.h"

#include <QString>
#include <QTest>

#include <cmath>

// A deterministic spectrum with a shape that shows every band.
inline const float* referenceSpectrum()
{
    static float bands[512];
    for (int i = 0; i < 512; ++i)
        bands[i] = float(0.6 * std::exp(-i / 60.0) + 0.25 * (i % 16 == 0));
    return bands;
}

// A stepping sequence in place of rand(), restarted for each reference frame.
inline int s_referenceRandom = 0;
inline int referenceRandom()
{
    s_referenceRandom = (s_referenceRandom * 1103 + 4127) % 32768;
    return s_referenceRandom;
}

// Installs both inputs and restarts the sequence: call before each frame.
inline void useReferenceInputs()
{
    sound::setSpectrumOverride(referenceSpectrum());
    s_referenceRandom = 0;
    RandomGenerator::setSource(referenceRandom);
}

// The moments of the reference frames, as rows of a "milliseconds" column.
inline void addReferenceFrameRows()
{
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("flash") << 15900;
    QTest::newRow("drop") << 22000;
    QTest::newRow("band") << 27000;
    QTest::newRow("logo") << 32000;
    QTest::newRow("slices") << 40000;
    QTest::newRow("flash-gap") << 45200;
    QTest::newRow("spectrum-only") << 60000;
}
