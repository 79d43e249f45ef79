// The media-player interface's player, org.mpris.MediaPlayer2.Player, for the
// show: its state, pause and play (as Space), stop, jumps (as Left and Right),
// the loop (as --loop), the volume, and the one track's metadata. Position is
// read from the show's clock when asked; Seeked follows every jump. Under
// --sync the clock moves the show: CanPause and CanSeek are false, and
// pauses and moves do nothing.
#pragma once

#include "desktop/mpris/MprisInterface.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class Transport;
class QDBusMessage;
class MprisService;

class MprisPlayer : public QObject
{
    Q_OBJECT

public:
    static const MprisInterface kInterface;

    // A child of `service`; `transport` outlives it. The program's folder is
    // where the installed icon is looked for.
    MprisPlayer(MprisService* service, Transport* transport);

    // Every property's value, by name.
    QVariantMap properties() const;
    // `value` has the property's type (the service checked it); false when
    // the value is not one the property takes (a LoopStatus it does not know).
    bool setProperty(const QString& name, const QVariant& value);
    // A method of kInterface with its arguments checked; the reply to send.
    QDBusMessage call(const QDBusMessage& message);

    // "Playing", "Paused", or "Stopped" (stopped, after the music, or without any).
    QString playbackStatus() const;
    // "None", or "Track" while the show starts over at the end of the music.
    QString loopStatus() const;
    // The music heard now, in microseconds.
    qlonglong position() const;

private:
    void jumped();
    // Says PropertiesChanged for what changed since last said.
    void refresh();
    QVariantMap changeable() const;

    MprisService* m_service = nullptr;
    Transport* m_transport = nullptr;
    QString m_artFile;
    QVariantMap m_said;
};
