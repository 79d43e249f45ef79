// The music's transport: plays the show's music, pauses, stops, moves and
// loops it, sets its volume, and says every change; its heard position is
// the show's clock. The start-up owns it. The scene reads its time from it;
// the keys, the remote control, the display's awake logic and the service
// notifier drive it or follow it, and none of them reaches into the scene.
//
// The end of the music comes from the sound layer's thread (onStreamEnd) and
// is handled here, on the thread the transport lives on: a looping transport
// starts over; otherwise the music has ended, and 2 s later (the tail) the
// program is asked to quit, unless a move back, play(), stop() or the loop
// turned on comes first.
#pragma once

#include "sound/fsound.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

class Transport : public QObject
{
    Q_OBJECT

public:
    explicit Transport(QObject* parent = nullptr);
    ~Transport() override;

    // Opens the music at `path` and plays it from `start` seconds on (not a
    // moment of the beginning is heard). False when it cannot play, with the
    // reason in `problem` ("" when the file itself is the problem, which
    // MusicFileProblem then names): there is then no music and no clock.
    bool open(const QString& path, double start, QString* problem);
    bool hasMusic() const { return m_stream != nullptr; }
    FSOUND_STREAM* stream() const { return m_stream; }

    // The music heard now, in whole milliseconds (FSOUND_Stream_GetTime);
    // 0 without music.
    int positionMs() const;
    // The same in seconds: ms x 0.001, the show's clock.
    double position() const { return secondsFrom(positionMs()); }
    // The music's length in seconds; 0 without music or when its file does
    // not say.
    double length() const { return m_length; }
    static double secondsFrom(int milliseconds) { return double(milliseconds) * 0.001; }

    // True while the music plays: opened and started, not paused, not
    // stopped, not over (a move back from the end plays it again).
    bool isPlaying() const;
    bool isPaused() const { return m_paused; }
    bool isStopped() const { return m_stopped; }
    // True once the music was heard to its end (and it does not loop).
    bool hasEnded() const { return m_ended; }
    // Picture and sound held on purpose: paused or stopped.
    bool isHeld() const { return m_paused; }

    // Moves the music to `seconds` (clamped to it), at once; says jumped()
    // once the clock reads the new moment. Nothing while stopped.
    void seek(double seconds);
    // Pauses or resumes; nothing while stopped.
    void setPaused(bool paused);
    // Stops: the music silent at its first moment, until play(). The
    // program goes on.
    void stop();
    // Plays: resumes a pause; after stop() or once the music is over, from
    // the beginning.
    void play();

    // Starts over at the end of the music, or no longer; takes effect for
    // the end still to come (and at once during the tail).
    void setLooping(bool looping);
    bool isLooping() const { return m_looping; }
    // How many times the music started over.
    int startOvers() const { return m_startOvers; }

    // Under --sync the music follows the clock (SyncFollower): seek(),
    // setPaused(), stop(), play() and setLooping() then do nothing, and the music starts
    // over at the place given instead of at 0.
    void setFollowsClock(bool follows) { m_followsClock = follows; }
    bool followsClock() const { return m_followsClock; }
    void setStartOverPlace(std::function<double()> place) { m_startOverPlace = std::move(place); }
    // The follower's move: the music to `seconds`, held there or playing.
    void holdAt(double seconds, bool held);
    // The follower's clock: at steady time `steadyNs` (sound::steadyNowNs())
    // the music belongs at `seconds`, running round after `loopSeconds` (0:
    // once through); the sound is placed and held there to the frame.
    void followClock(int64_t steadyNs, double seconds, double loopSeconds);

    // The volume of the sound, 0 to 1 (clamped; the default 1): a gain on
    // what is heard, never on the spectrum.
    void setVolume(double volume);
    double volume() const { return m_volume; }

signals:
    // isPlaying() changed.
    void playingChanged(bool playing);
    // isPlaying(), isPaused(), isStopped() or hasEnded() changed.
    void stateChanged();
    // isHeld() changed: the picture holds with the sound.
    void heldChanged(bool held);
    // The music was moved (a seek, a stop, a play from the start, a start
    // over); said after the clock reads the new moment.
    void jumped();
    // Any move was asked, whether it moved or not: the next frame shows the
    // clock exactly.
    void moveAsked();

private:
    // This thread: the end of the music was heard.
    Q_INVOKABLE void musicEnded();
    void startOver();
    void updatePlaying();
    void leaveEnd();
    void holdSound(bool held);
    int jump(double seconds);
    // seek() for every caller, the follower's too.
    void move(double seconds);

    FSOUND_STREAM* m_stream = nullptr;
    int m_channel = -1;
    bool m_paused = false;
    bool m_stopped = false;
    bool m_ended = false;
    bool m_playingSaid = false;
    bool m_looping = false;
    int m_startOvers = 0;
    double m_length = 0.0;
    double m_volume = 1.0;
    bool m_followsClock = false;
    std::function<double()> m_startOverPlace;
    // After the end: asks the program to quit, 2 s on.
    QTimer m_tail;
};

// End-of-music callback, on the sound layer's thread, with the transport as
// its user value: tells the transport, on its own thread, and returns at
// once (the thread goes on decoding after a seek back).
signed char onStreamEnd(FSOUND_STREAM* stream, void* buffer, int length, void* userData);
