// What the show is doing, in the one line a service manager shows for it
// (systemd's STATUS=, read with `systemctl status`): how far the music is and
// where picture and sound go, or what keeps them from there.
#pragma once

#include <QString>

class QWidget;
class Transport;
class ScreenKeeper;

struct ShowStatus
{
    enum class Play { Playing, Paused, Stopped, Ended, NoMusic };

    Play play = Play::Playing;
    // The music heard now and its length, in whole seconds (0: not known).
    int positionSeconds = 0;
    int lengthSeconds = 0;
    // The screen the show keeps (empty before it is known), whether it is
    // away, and the screen the window is on meanwhile.
    QString screen;
    bool screenAway = false;
    QString screenNow;
    // The sound's device ("": the output's default) and whether it is away.
    QString soundDevice;
    bool soundAway = false;
    // Under --sync: the show follows the system clock, whether the kernel
    // has it synchronised and its estimated error in seconds (below 0: not
    // known).
    bool followsClock = false;
    bool clockSynchronised = false;
    double clockError = -1.0;

    // "playing 0:42 of 2:02 on RIGHT, sound on hdmi", "paused", ...; what is
    // gone said instead of where things go.
    // Under --sync "; in step with the clock (estimated error 1.2 ms)", or
    // "; the clock is not synchronised", follows.
    QString text() const;

    // The state of `show` now, with the screen `keeper` keeps (none: no
    // screen said) and the sound layer's output.
private:
    QString playText() const;

public:
    static ShowStatus of(const Transport& transport, const QWidget* window, const ScreenKeeper* keeper);
};
