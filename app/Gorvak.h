// The show: a stage whose constructor registers the show's images, builds the
// whole scripted scene and starts the music, and whose clock is the music's
// playing position.
#pragma once

#include "KvexWidget.h"

#include "fsound.h"

class Background;

class Gorvak : public KvexWidget
{
    Q_OBJECT

public:
    Gorvak();

    double currentTime() override;

    // The clock for a playing position in milliseconds: ms x 0.001 (a
    // multiplication, so window edges compare against exactly this product).
    static double clockFromMilliseconds(int milliseconds);

    FSOUND_STREAM* stream() const { return m_stream; }

protected:
    void loadTextures();
    bool openMusic();
    void paintGL() override;

private:
    void buildScene();

    FSOUND_STREAM* m_stream = nullptr;
    Background* m_background = nullptr;
    int m_framesDrawn = 0;
    bool m_uploading = true;
};

// End-of-music callback: waits 2 s on the sound layer's thread, then asks the
// application to quit.
signed char onStreamEnd(FSOUND_STREAM* stream, void* buffer, int length, void* userData);
