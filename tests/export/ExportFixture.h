// A working folder for export tests that holds the show's images and music
// under data/, as the program expects relative to where it runs.
#pragma once

#include "show/ShowFiles.h"
#include "support/ImageCompare.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

inline QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

// Copies data/ into dir; false when a file is missing or cannot be copied.
inline bool copyShowData(const QTemporaryDir& dir)
{
    const QDir source(sourceDir() + QStringLiteral("/data"));
    if (!QDir(dir.path()).mkpath(QStringLiteral("data")))
        return false;
    const QStringList files = source.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.mp3")},
                                               QDir::Files);
    if (files.size() != qsizetype(ShowFiles::kPictureCount) + 1)
        return false;
    for (const QString& file : files) {
        if (!QFile::copy(source.filePath(file), dir.filePath(QStringLiteral("data/") + file)))
            return false;
    }
    return true;
}
