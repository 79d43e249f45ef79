/*
 * Turns property reads and method calls from the bus into calls on the show, and the show's
 * changes into signals on the bus. State is read from the show on demand; m_said serves only for
 * telling what to announce. The show's signals lead to refresh(), while the loop and volume
 * setters call it themselves. The bus counts in microseconds, the show in seconds.
 */
#include "app/MprisPlayer.h"

#include "app/MprisService.h"
#include "app/MprisTrack.h"
#include "show/Gorvak.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <cmath>

const QString MprisPlayer::kInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// changeable() reads m_show, so m_said must stay declared after it in the class.
MprisPlayer::MprisPlayer(MprisService* service, Gorvak* show)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
    , m_show(show)
    , m_artFile(MprisTrack::artFile(QCoreApplication::applicationDirPath()))
    , m_said(changeable())
{
    connect(m_show, &Gorvak::playingChanged, this, &MprisPlayer::refresh);
    connect(m_show, &Gorvak::jumped, this, &MprisPlayer::jumped);
}

QString MprisPlayer::playbackStatus() const
{
    if (m_show->isPlaying())
        return QStringLiteral("Playing");
    // Paused at the end is over all the same.
    if (m_show->isPaused() && !m_show->hasEnded())
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

QString MprisPlayer::loopStatus() const
{
    return m_show->isLooping() ? QStringLiteral("Track") : QStringLiteral("None");
}

void MprisPlayer::setLoopStatus(const QString& status)
{
    // Qt answers a property's Set before it is written, so another value
    // cannot be refused: it changes nothing.
    if (status == QLatin1String("None"))
        m_show->setLooping(false);
    else if (status == QLatin1String("Track") || status == QLatin1String("Playlist"))
        m_show->setLooping(true);
    refresh();
}

void MprisPlayer::setRate(double rate)
{
    // Only exactly 0 acts.
    if (rate == 0.0)
        Pause();
}

QVariantMap MprisPlayer::metadata() const
{
    return MprisTrack::metadata(m_show->musicLength(), m_artFile);
}

double MprisPlayer::volume() const
{
    return m_show->volume();
}

void MprisPlayer::setVolume(double volume)
{
    m_show->setVolume(volume);
    refresh();
}

qlonglong MprisPlayer::position() const
{
    return std::llround(m_show->currentTime() * 1e6);
}

void MprisPlayer::Pause()
{
    m_show->setPaused(true);
}

void MprisPlayer::PlayPause()
{
    // Flips the pause flag and does not look at playbackStatus().
    m_show->setPaused(!m_show->isPaused());
}

void MprisPlayer::Stop()
{
    // Ends the whole program, not just the music.
    QCoreApplication::quit();
}

void MprisPlayer::Play()
{
    m_show->setPaused(false);
}

void MprisPlayer::Seek(qlonglong offset)
{
    // An offset of -5000000 at 12 s asks for 7 s.
    m_show->seek(m_show->currentTime() + double(offset) * 1e-6);
}

void MprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    if (trackId != MprisTrack::id() || position < 0)
        return;
    // The exact end is accepted; with a length of 0 there is no upper limit.
    if (m_show->musicLength() > 0.0 && double(position) * 1e-6 > m_show->musicLength())
        return;
    m_show->seek(double(position) * 1e-6);
}

void MprisPlayer::OpenUri(const QString& uri, const QDBusMessage& message)
{
    // Stops Qt from sending its automatic empty reply besides the error.
    message.setDelayedReply(true);
    QDBusConnection::sessionBus().send(message.createErrorReply(
        QDBusError::NotSupported, QStringLiteral("KALMORIX plays its own show; it opens no \"%1\".").arg(uri)));
}

void MprisPlayer::jumped()
{
    // Sent after the move, so position() is already the new one.
    emit Seeked(position());
    // A move back from the end plays again.
    refresh();
}

void MprisPlayer::refresh()
{
    m_service->announceChanges(kInterface, changeable(), m_said);
}

QVariantMap MprisPlayer::changeable() const
{
    // Position is left out because it changes constantly; clients learn of jumps through Seeked.
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("LoopStatus"), loopStatus()},
            {QStringLiteral("Volume"), volume()}};
}
