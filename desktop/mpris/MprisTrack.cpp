/*
 * Builds the description of the show's single track from fixed names, a length and an icon path,
 * leaving out what is not known.
 */
#include "desktop/mpris/MprisTrack.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cmath>

// Computed from the install folders by desktop/mpris/CMakeLists.txt.
#ifndef KALMORIX_ICON_FROM_BIN
#error "KALMORIX_ICON_FROM_BIN is set by desktop/mpris/CMakeLists.txt"
#endif

QDBusObjectPath MprisTrack::id()
{
    return QDBusObjectPath(QStringLiteral("/org/kalmorix/track/1"));
}

QString MprisTrack::title()
{
    return QStringLiteral("KALMORIX");
}

QVariantMap MprisTrack::metadata(double lengthSeconds, const QString& artFile)
{
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(id()));
    // Seconds become whole microseconds, rounded: 1.5 gives 1500000. Zero, a negative length and
    // NaN all fail the test and add no entry.
    if (lengthSeconds > 0.0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(lengthSeconds * 1e6)));
    map.insert(QStringLiteral("xesam:title"), title());
    // A list even for one name, as xesam:artist is defined as a list of strings.
    map.insert(QStringLiteral("xesam:artist"), QStringList{title()});
    if (!artFile.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(artFile).toString(QUrl::FullyEncoded));
    return map;
}

// cleanPath() resolves any ".." in the joined path by its text alone; isFile() then turns down a
// missing file or a folder.
QString MprisTrack::artFile(const QString& programDir)
{
    const QString file = QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(KALMORIX_ICON_FROM_BIN)));
    return QFileInfo(file).isFile() ? file : QString();
}
