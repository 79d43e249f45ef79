#include "show/DataFolder.h"

#include <QDir>
#include <QFileInfo>

// Computed from the install folders by show/CMakeLists.txt.
#ifndef KALMORIX_DATA_FROM_BIN
#error "KALMORIX_DATA_FROM_BIN is set by show/CMakeLists.txt"
#endif

QString DataFolder::locate(const QString& given, const QString& workingDir, const QString& applicationDir)
{
    if (!given.isEmpty())
        return given;
    // Relative, as before: the show reads data/... from the working directory.
    if (QFileInfo(QDir(workingDir).filePath(QStringLiteral("data"))).isDir())
        return QStringLiteral("data");
    return installedFor(applicationDir);
}

QString DataFolder::problemWithGiven(const QString& given)
{
    if (given.isEmpty())
        return QString();
    const QFileInfo info(given);
    if (!info.exists())
        return QStringLiteral("no such folder");
    if (!info.isDir())
        return QStringLiteral("not a folder");
    return QString();
}

QString DataFolder::optionError(const QString& given)
{
    const QString problem = problemWithGiven(given);
    if (problem.isEmpty())
        return problem;
    return QStringLiteral("invalid value '%1' for --data (%2)").arg(given, problem);
}

QString DataFolder::installedFor(const QString& applicationDir)
{
    // Relative to the program, so a relocated install finds its own copy.
    return QDir::cleanPath(QDir(applicationDir).filePath(QStringLiteral(KALMORIX_DATA_FROM_BIN)));
}

QString DataFolder::filePath(const QString& folder, const char* file)
{
    return QDir(folder).filePath(QString::fromLatin1(file));
}
