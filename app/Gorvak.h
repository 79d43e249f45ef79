// The show: a stage whose constructor registers the show's images, builds the
// whole scripted scene and starts the music, and whose clock is the music's
// playing position.
#pragma once

#include "KvexWidget.h"

#include "fsound.h"

#include <QString>

class Background;

class Gorvak : public KvexWidget
{
    Q_OBJECT

public:
    // Reads every image and the music from `dataDir` ("data": relative to the
    // working directory).
    explicit Gorvak(const QString& dataDir = QStringLiteral("data"));

    double currentTime() override;

    // The clock for a playing position in milliseconds: ms x 0.001 (a
    // multiplication, so window edges compare against exactly this product).
    static double clockFromMilliseconds(int milliseconds);

    FSOUND_STREAM* stream() const { return m_stream; }
    QString dataDir() const { return m_dataDir; }

protected:
    void loadTextures();
    bool openMusic();

private:
    void buildScene();

    QString m_dataDir;
    FSOUND_STREAM* m_stream = nullptr;
    Background* m_background = nullptr;
};

// End-of-music callback: waits 2 s on the sound layer's thread, then asks the
// application to quit.
signed char onStreamEnd(FSOUND_STREAM* stream, void* buffer, int length, void* userData);
