// The program-wide frame clock: the time of the frame being drawn, in seconds.
// Written once per frame by KvexWidget::advanceFrame() before any animator or
// node runs, so every reader sees one value within a frame.
#pragma once

double frameTime();
void setFrameTime(double seconds);
