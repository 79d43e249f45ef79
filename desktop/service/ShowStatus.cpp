/*
 * Reads what the show is doing into plain fields and words them as one line. of() takes the
 * snapshot from the transport, the screen keeper, the sound layer and the clock; text() then works
 * from the fields alone and asks none of these again. playText() words the play state and what is
 * gone, and text() adds the clock's part after it.
 */
#include "desktop/service/ShowStatus.h"

#include "show/SyncClock.h"
#include "show/Transport.h"
#include "sound/SoundSeams.h"
#include "stage/ScreenKeeper.h"

#include <QScreen>
#include <QWidget>
#include <QStringList>

#include <cmath>

namespace {

// 0:42, 2:02, 61:05.
QString minutesAndSeconds(int seconds)
{
    // Minutes run on past 59, with no hours: 3665 seconds give 61 and 5, padded to 61:05.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ShowStatus::text() const
{
    if (!followsClock)
        return playText();
    if (!clockSynchronised)
        return playText() + QStringLiteral("; the clock is not synchronised");
    // A negative error means not known, so no figure is given; 0.0012 seconds would read as 1.2
    // ms.
    if (clockError < 0.0)
        return playText() + QStringLiteral("; in step with the clock");
    return playText()
        + QStringLiteral("; in step with the clock (estimated error %1 ms)").arg(clockError * 1000.0, 0, 'f', 1);
}

QString ShowStatus::playText() const
{
    const bool playing = play == Play::Playing;
    QStringList gone;
    if (soundAway) {
        const QString output = soundDevice.isEmpty() ? QStringLiteral("default sound output")
                                                     : QStringLiteral("sound output %1").arg(soundDevice);
        gone << (playing ? output + QStringLiteral(" gone: playing silently") : output + QStringLiteral(" gone"));
    }
    // A screen that is away but has no name yet is left out.
    if (screenAway && !screen.isEmpty()) {
        gone << (screenNow.isEmpty() ? QStringLiteral("screen %1 gone until it is back").arg(screen)
                                     : QStringLiteral("screen %1 gone: on %2 until it is back").arg(screen, screenNow));
    }
    const QString on = screen.isEmpty() ? QString() : QStringLiteral(" on ") + screen;
    QString state;
    switch (play) {
    case Play::Playing:
        // What is gone takes the place of the position, so the line does not change each second
        // meanwhile.
        if (!gone.isEmpty())
            return gone.join(QStringLiteral("; "));
        state = QStringLiteral("playing ") + minutesAndSeconds(positionSeconds);
        if (lengthSeconds > 0)
            state += QStringLiteral(" of ") + minutesAndSeconds(lengthSeconds);
        return state + on + QStringLiteral(", sound on ")
            + (soundDevice.isEmpty() ? QStringLiteral("the default output") : soundDevice);
    case Play::NoMusic:
        // The clock stands at the first moment without music.
        if (!gone.isEmpty())
            return QStringLiteral("no music; ") + gone.join(QStringLiteral("; "));
        return QStringLiteral("no music: still at 0:00") + on;
    case Play::Paused:
        state = QStringLiteral("paused");
        break;
    case Play::Stopped:
        state = QStringLiteral("stopped");
        break;
    case Play::Ended:
        state = QStringLiteral("ended");
        break;
    }
    // For example "paused; screen RIGHT gone until it is back".
    return gone.isEmpty() ? state : state + QStringLiteral("; ") + gone.join(QStringLiteral("; "));
}

ShowStatus ShowStatus::of(const Transport& show, const QWidget* window, const ScreenKeeper* keeper)
{
    ShowStatus status;
    // The first test that holds wins: a show that is both stopped and paused is said to be
    // stopped.
    if (!show.hasMusic())
        status.play = Play::NoMusic;
    else if (show.isStopped())
        status.play = Play::Stopped;
    else if (show.hasEnded())
        status.play = Play::Ended;
    else if (show.isPaused())
        status.play = Play::Paused;
    else
        status.play = Play::Playing;
    // Rounded down, so 42.9 shows as 0:42; a length under one second becomes 0, which playText()
    // takes as not known.
    status.positionSeconds = int(std::floor(show.position()));
    status.lengthSeconds = int(std::floor(show.length()));
    if (keeper) {
        status.screen = keeper->screenName();
        status.screenAway = keeper->isAway();
        // The screen of the top-level window; without a window screenNow stays empty and the line
        // names no substitute screen.
        if (const QScreen* now = window ? window->window()->screen() : nullptr)
            status.screenNow = now->name();
    }
    status.soundDevice = QString::fromUtf8(sound::outputDevice());
    status.soundAway = sound::outputAway();
    status.followsClock = show.followsClock();
    // Otherwise the clock fields keep their defaults, which text() does not look at.
    if (status.followsClock) {
        const SyncClock::Discipline discipline = SyncClock::discipline();
        status.clockSynchronised = discipline.synchronised;
        status.clockError = discipline.estimatedError;
    }
    return status;
}
