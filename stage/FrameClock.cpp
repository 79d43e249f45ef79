/*
 * Holds one shared time value, 0 until the first set.
 */
#include "stage/FrameClock.h"

namespace {
double s_frameTime = 0.0;
}

double frameTime()
{
    return s_frameTime;
}

void setFrameTime(double seconds)
{
    s_frameTime = seconds;
}
