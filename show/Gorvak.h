// The show: a stage whose constructor registers the show's images, builds the
// whole scripted scene and starts the music through the transport it is
// given, whose clock is that transport's position. Its keys drive the
// transport: Space pauses and resumes, Left and Right move 5 s.
#pragma once

#include "stage/KvexWidget.h"

#include <QString>

class Background;
class Transport;

class Gorvak : public KvexWidget
{
    Q_OBJECT

public:
    // Reads every image from `dataDir` ("data": relative to the working
    // directory) and plays its music through `transport` from `start`
    // seconds on; `transport` (the caller's, outliving the show) decides
    // what the end of the music does. Without a transport the scene is the
    // same but silent: the clock is then the caller's (offscreen export sets
    // it from the frame number). By default the pictures upload after the
    // first frame is on screen, one per frame: the show's first 15 s show
    // none of them.
    explicit Gorvak(const QString& dataDir = QStringLiteral("data"), double start = 0.0,
                    Transport* transport = nullptr, UploadPacing pacing = UploadPacing::OnePerFrameOnceShown);
    ~Gorvak() override;

    // The show's music file in `dataDir`.
    static QString musicPath(const QString& dataDir);

    // The music heard now (the transport's position, whole milliseconds); 0
    // without music.
    double currentTime() override;

    // With the lead on, each frame shows the music that will be heard when
    // the frame is on screen: the heard position plus the measured time from
    // clock read to screen (FrameLead), and the spectrum is of that moment
    // too. Off by default; ShowStartup turns it on for the playing show.
    void setFrameLead(bool on);
    bool hasFrameLead() const { return m_leading; }

    // The transport the show plays its music through; null for a silent show.
    Transport* transport() const { return m_transport; }

    // How far Left and Right move.
    static constexpr double kSeekStep = 5.0;

    // The clock for a playing position in milliseconds: ms x 0.001 (a
    // multiplication, so window edges compare against exactly this product).
    static double clockFromMilliseconds(int milliseconds);

protected:
    double clockForFrame() override;
    // The frame's time: the music heard, led to when the frame is seen.
    double frameClock();
    void loadTextures();
    // Opens the music and starts it `start` seconds in; false, after one
    // line with the reason, when it cannot play (the show then has none).
    bool openMusic(double start = 0.0);
    // Space pauses and resumes, Left and Right seek; the rest is the stage's.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildScene();
    // The transport holds picture and sound (a pause, a stop), or lets go.
    void hold(bool held);
    // A move was asked: the next frame shows exactly the new moment.
    void moved();

    QString m_dataDir;
    Transport* m_transport = nullptr;
    bool m_leading = false;
    // Under --sync the moving keys were pressed and told they do nothing.
    bool m_syncKeysSaid = false;
    Background* m_background = nullptr;
};
