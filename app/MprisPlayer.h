// The media-player interface's player, org.mpris.MediaPlayer2.Player, for the
// show: its state, pause and play (as Space), jumps (as Left and Right), the
// loop (as --loop), the volume, and the one track's metadata. Position is read
// from the show's clock when asked; Seeked follows every jump.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

class Gorvak;
class QDBusMessage;
class MprisService;

class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ yes)
    Q_PROPERTY(bool CanControl READ yes)

public:
    static const QString kInterface;

    // A child of `service`; `show` outlives it. The program's folder is where
    // the installed icon is looked for.
    MprisPlayer(MprisService* service, Gorvak* show);

    // "Playing", "Paused", or "Stopped" after the music (or without any).
    QString playbackStatus() const;
    // "None", or "Track" while the show starts over at the end of the music.
    QString loopStatus() const;
    // "None" and "Track" turn looping off and on; so does "Playlist", as the
    // list is the one track (it then reads "Track").
    void setLoopStatus(const QString& status);
    // Always 1. Setting 0 pauses, as MPRIS asks; other rates are
    // not offered and change nothing.
    double rate() const { return 1.0; }
    void setRate(double rate);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    // The music heard now, in microseconds.
    qlonglong position() const;
    bool yes() const { return true; }
    bool no() const { return false; }

public slots:
    // Named, with their parameters, as MPRIS names them on the bus.
    void Next() {}
    void Previous() {}
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Moves by `Offset` microseconds, clamped to the music.
    void Seek(qlonglong Offset);
    // Moves to `Position` microseconds of the track `TrackId`; ignored for
    // another track and outside the music, as MPRIS asks.
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // There is nothing else to open: refused with NotSupported. (The message
    // is Qt's, not part of the method's signature on the bus.)
    void OpenUri(const QString& Uri, const QDBusMessage& message);

signals:
    // After every jump, with the new position in microseconds.
    void Seeked(qlonglong Position);

private:
    void jumped();
    // Says PropertiesChanged for what changed since last said.
    void refresh();
    QVariantMap changeable() const;

    MprisService* m_service = nullptr;
    Gorvak* m_show = nullptr;
    QString m_artFile;
    QVariantMap m_said;
};
