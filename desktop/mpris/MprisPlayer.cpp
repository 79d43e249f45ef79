/*
 * Translates between the MPRIS player interface and the show's Transport. Incoming calls and
 * property writes become transport commands in call() and setProperty(); in the other direction,
 * the transport's stateChanged and jumped signals lead to announcements through MprisService.
 * Times are seconds in the transport and whole microseconds on the bus. m_said accompanies each
 * announcement, so the service can tell the present values from those already announced.
 */
#include "desktop/mpris/MprisPlayer.h"

#include "desktop/mpris/MprisService.h"
#include "desktop/mpris/MprisTrack.h"
#include "show/Transport.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <cmath>

// The types and write access here are what callers are checked against. The three writable rows
// are the ones setProperty() has branches for, so a newly writable property needs a branch there
// too.
const MprisInterface MprisPlayer::kInterface = {
    "org.mpris.MediaPlayer2.Player",
    {
        {"Next", "", ""},
        {"Previous", "", ""},
        {"Pause", "", ""},
        {"PlayPause", "", ""},
        {"Stop", "", ""},
        {"Play", "", ""},
        {"Seek", "x", "Offset"},
        {"SetPosition", "ox", "TrackId Position"},
        {"OpenUri", "s", "Uri"},
    },
    {{"Seeked", "x", "Position"}},
    {
        {"PlaybackStatus", "s", false},
        {"LoopStatus", "s", true},
        {"Rate", "d", true},
        {"Metadata", "a{sv}", false},
        {"Volume", "d", true},
        {"Position", "x", false},
        {"MinimumRate", "d", false},
        {"MaximumRate", "d", false},
        {"CanGoNext", "b", false},
        {"CanGoPrevious", "b", false},
        {"CanPlay", "b", false},
        {"CanPause", "b", false},
        {"CanSeek", "b", false},
        {"CanControl", "b", false},
    },
};

MprisPlayer::MprisPlayer(MprisService* service, Transport* transport)
    : QObject(service)
    , m_service(service)
    , m_transport(transport)
    , m_artFile(MprisTrack::artFile(QCoreApplication::applicationDirPath()))
    , m_said(changeable())
{
    // Both signals end in refresh(), but a jump first sends Seeked.
    connect(m_transport, &Transport::stateChanged, this, &MprisPlayer::refresh);
    connect(m_transport, &Transport::jumped, this, &MprisPlayer::jumped);
}

QVariantMap MprisPlayer::properties() const
{
    // Built afresh from the transport at each call, so Position is the place at the moment of
    // asking. Rate and both its limits are 1.0, which tells clients that no other speed can be
    // chosen.
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("Metadata"), MprisTrack::metadata(m_transport->length(), m_artFile)},
        {QStringLiteral("Volume"), m_transport->volume()},
        {QStringLiteral("Position"), position()},
        {QStringLiteral("MinimumRate"), 1.0},
        {QStringLiteral("MaximumRate"), 1.0},
        {QStringLiteral("CanGoNext"), false},
        {QStringLiteral("CanGoPrevious"), false},
        {QStringLiteral("CanPlay"), true},
        // Following the clock (--sync), the transport takes no pause and no move.
        {QStringLiteral("CanPause"), !m_transport->followsClock()},
        {QStringLiteral("CanSeek"), !m_transport->followsClock()},
        {QStringLiteral("CanControl"), true},
    };
}

// False means only that a loop status was not one of the three known words; nothing has changed
// then and refresh() is skipped. A Rate of 2.0 returns true although it has no effect.
bool MprisPlayer::setProperty(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("LoopStatus")) {
        const QString status = value.toString();
        // "Playlist" loops the list, which is the one track: it then reads "Track".
        if (status == QLatin1String("None"))
            m_transport->setLooping(false);
        else if (status == QLatin1String("Track") || status == QLatin1String("Playlist"))
            m_transport->setLooping(true);
        else
            return false;
    } else if (name == QLatin1String("Rate")) {
        // Always 1. Setting 0 pauses, as MPRIS asks; other rates are not
        // offered and change nothing.
        if (value.toDouble() == 0.0)
            m_transport->setPaused(true);
    } else if (name == QLatin1String("Volume")) {
        m_transport->setVolume(value.toDouble());
    }
    // Announces the outcome right after the write, without depending on the transport to signal
    // it.
    refresh();
    return true;
}

QDBusMessage MprisPlayer::call(const QDBusMessage& message)
{
    const QString member = message.member();
    // The branches below index the arguments without counting them, so a message must have passed
    // the check against kInterface before it comes here.
    const QVariantList arguments = message.arguments();
    if (member == QLatin1String("Pause")) {
        m_transport->setPaused(true);
    } else if (member == QLatin1String("PlayPause")) {
        // Anything but playing takes the second branch, so a stopped or ended show starts as a
        // paused one does.
        if (m_transport->isPlaying())
            m_transport->setPaused(true);
        else
            m_transport->play();
    } else if (member == QLatin1String("Stop")) {
        m_transport->stop();
    } else if (member == QLatin1String("Play")) {
        m_transport->play();
    } else if (member == QLatin1String("Seek")) {
        // Moves by the offset in microseconds, clamped to the music.
        m_transport->seek(m_transport->position() + double(arguments.at(0).toLongLong()) * 1e-6);
    } else if (member == QLatin1String("SetPosition")) {
        // Another track's id, or a place outside the music: ignored, as MPRIS asks.
        const qlonglong at = arguments.at(1).toLongLong();
        // With 180 s of music, 90000000 is 90 s and accepted, while 200000000 and -1 are not. A
        // length of zero or less sets no upper bound, leaving only the check for negative places.
        const bool inMusic
            = at >= 0 && (m_transport->length() <= 0.0 || double(at) * 1e-6 <= m_transport->length());
        if (arguments.at(0).value<QDBusObjectPath>() == MprisTrack::id() && inMusic)
            m_transport->seek(double(at) * 1e-6);
    } else if (member == QLatin1String("OpenUri")) {
        // Answers with an error so that the client learns the URI was not taken; the other
        // branches fall through to the empty reply below.
        return message.createErrorReply(
            QDBusError::NotSupported,
            QStringLiteral("KALMORIX plays its own show; it opens no \"%1\".").arg(arguments.at(0).toString()));
    }
    // Next and Previous: there is one track, so nothing.
    return message.createReply();
}

QString MprisPlayer::playbackStatus() const
{
    // The order matters: playing wins over the other flags, and Paused is reported only when the
    // show is neither stopped nor ended. Whatever is left reads as Stopped.
    if (m_transport->isPlaying())
        return QStringLiteral("Playing");
    // Paused at the end is over all the same.
    if (m_transport->isPaused() && !m_transport->isStopped() && !m_transport->hasEnded())
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

QString MprisPlayer::loopStatus() const
{
    return m_transport->isLooping() ? QStringLiteral("Track") : QStringLiteral("None");
}

qlonglong MprisPlayer::position() const
{
    // Rounds to the nearest microsecond: 1.2345678 s becomes 1234568, where a plain cast would cut
    // it to 1234567.
    return std::llround(m_transport->position() * 1e6);
}

void MprisPlayer::jumped()
{
    // A jump has to be told by its own signal, as Position is not among the values refresh()
    // announces.
    m_service->sendSignal(QLatin1String(kInterface.name), QStringLiteral("Seeked"), {position()});
    // A move back from the end plays again.
    refresh();
}

void MprisPlayer::refresh()
{
    m_service->announceChanges(QLatin1String(kInterface.name), changeable(), m_said);
}

// The values that are compared and announced. Position stays out because it moves all the time
// during play; clients read it through properties() when they need it.
QVariantMap MprisPlayer::changeable() const
{
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("LoopStatus"), loopStatus()},
            {QStringLiteral("Volume"), m_transport->volume()}};
}
