// The show: a stage whose constructor registers the show's images, builds the
// whole scripted scene and starts the music, and whose clock is the music's
// playing position.
#pragma once

#include "stage/KvexWidget.h"

#include "sound/fsound.h"

#include <QString>
#include <QTimer>

class Background;

class Gorvak : public KvexWidget
{
    Q_OBJECT

public:
    // Silent builds the same scene but opens no music: the clock is then the
    // caller's (offscreen export sets it from the frame number).
    enum class Music { Play, Silent };
    // What the end of the music does: the program ends 2 s later, or the show
    // starts over from its first moment, music and picture together (through
    // the same seek as the arrow keys), again and again.
    enum class AtEnd { Quit, StartOver };

    // Reads every image and the music from `dataDir` ("data": relative to the
    // working directory); the music starts `start` seconds in. `atEnd` takes
    // effect before the music starts, so even music that is over at once
    // starts over. By default the pictures upload after the first frame is on
    // screen, one per frame: the show's first 15 s show none of them.
    explicit Gorvak(const QString& dataDir = QStringLiteral("data"), double start = 0.0, Music music = Music::Play,
                    AtEnd atEnd = AtEnd::Quit, UploadPacing pacing = UploadPacing::OnePerFrameOnceShown);
    ~Gorvak() override;

    // The show's music file in `dataDir`.
    static QString musicPath(const QString& dataDir);

    // The music heard now (FSOUND_Stream_GetTime, whole milliseconds).
    double currentTime() override;

    // With the lead on, each frame shows the music that will be heard when
    // the frame is on screen: the heard position plus the measured time from
    // clock read to screen (FrameLead), and the spectrum is of that moment
    // too. Off by default; ShowStartup turns it on for the playing show.
    void setFrameLead(bool on);
    bool hasFrameLead() const { return m_leading; }

    // True while the music plays: opened and started, not paused, not
    // stopped, not over (a move back from the end plays it again). Never for
    // a silent show.
    bool isPlaying() const;

    // Moves picture and sound to `seconds` (clamped to the music), at once;
    // says jumped() once the clock reads the new moment. Nothing while stopped.
    void seek(double seconds);
    // Pauses or resumes picture and sound together; nothing while stopped.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // Stops: the picture stands at the show's first moment and the music is
    // silent, until play(). The program goes on (it is not Escape).
    void stop();
    bool isStopped() const { return m_stopped; }
    // Plays: resumes a pause; after stop() or once the music is over, starts
    // the show from its beginning.
    void play();

    // True once the music was heard to its end (and the show does not loop);
    // a move back plays it again. The program then ends 2 s later (the
    // tail), unless a move back, play(), stop() or looping turned on comes
    // first.
    bool hasEnded() const { return m_ended; }

    // Makes this the show the end of the music starts over, or no longer;
    // takes effect for the end still to come.
    void setLooping(bool looping);
    bool isLooping() const { return m_looping; }
    // How many times the show started over.
    int startOvers() const { return m_startOvers; }

    // The music's length in seconds; 0 without music or when its file does
    // not say.
    double musicLength() const { return m_musicLength; }

    // The volume of the sound, 0 to 1 (clamped; the default 1): a gain on
    // what is heard, never on the spectrum the picture shows.
    void setVolume(double volume);
    double volume() const { return m_volume; }

    // How far Left and Right move.
    static constexpr double kSeekStep = 5.0;

    // The clock for a playing position in milliseconds: ms x 0.001 (a
    // multiplication, so window edges compare against exactly this product).
    static double clockFromMilliseconds(int milliseconds);

    FSOUND_STREAM* stream() const { return m_stream; }

signals:
    // isPlaying() changed.
    void playingChanged(bool playing);
    // isPlaying(), isPaused(), isStopped() or hasEnded() changed.
    void stateChanged();
    // seek() moved the clock (the keys, --loop's start over, or a caller).
    void jumped();

protected:
    double clockForFrame() override;
    void loadTextures();
    // Opens the music and starts it `start` seconds in; false, after one
    // line with the reason, when it cannot play (the show then has none).
    bool openMusic(double start = 0.0);
    // Space pauses and resumes, Left and Right seek; the rest is the stage's.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildScene();
    // Main thread: the end of the music was heard; a looping show starts over.
    Q_INVOKABLE void musicEnded();
    void startOver();
    // Says playingChanged() when isPlaying() is no longer what it said last,
    // and stateChanged().
    void updatePlaying();
    // Out of the end: the tail no longer ends the program.
    void leaveEnd();
    // Pauses or resumes picture and sound, saying nothing.
    void holdSound(bool held);
    // Moves picture and sound to `seconds`, saying nothing; the millisecond
    // moved to, or -1 when the music cannot move.
    int jump(double seconds);

    QString m_dataDir;
    FSOUND_STREAM* m_stream = nullptr;
    int m_channel = -1;
    bool m_paused = false;
    bool m_stopped = false;
    // The music was heard to its end (and the show does not loop).
    bool m_ended = false;
    // After the end: asks the program to quit, 2 s on.
    QTimer m_tail;
    bool m_playingSaid = false;
    bool m_looping = false;
    int m_startOvers = 0;
    double m_musicLength = 0.0;
    double m_volume = 1.0;
    bool m_leading = false;
    Background* m_background = nullptr;
};

// End-of-music callback, on the sound layer's thread, with the show as its
// user value: tells the show, on its own thread, and returns at once (the
// thread goes on decoding after a seek back).
signed char onStreamEnd(FSOUND_STREAM* stream, void* buffer, int length, void* userData);
