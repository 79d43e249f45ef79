// The one track the show plays, as the media-player interface describes it
// to the desktop: its id and its metadata (length, title, artist, picture).
#pragma once

#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

class MprisTrack
{
public:
    MprisTrack() = delete;

    // The track's id, an object path of ours; the same on every run.
    static QDBusObjectPath id();

    // The title and the artist: the show's own name, whatever music its data
    // folder holds.
    static QString title();

    // mpris:trackid, mpris:length (microseconds; left out when the length is
    // not known), xesam:title, xesam:artist and, when `artFile` is not empty,
    // mpris:artUrl as its file URL.
    static QVariantMap metadata(double lengthSeconds, const QString& artFile);

    // The desktop icon installed with the program in `programDir`; empty
    // when it is not there (a build that was not installed).
    static QString artFile(const QString& programDir);
};
