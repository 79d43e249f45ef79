// A working folder for export tests that holds the show's images and music
// under data/, as the program expects relative to where it runs; what an
// export in the test's own process writes to standard error.
#pragma once

#include "show/ShowFiles.h"
#include "support/ImageCompare.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>

#include <unistd.h>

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

// The lines `run` writes to standard error (where the exporter and FFmpegLog
// say what happened), through a temporary file in place of descriptor 2.
inline QStringList errorLinesOf(const std::function<void()>& run)
{
    QTemporaryFile capture;
    if (!capture.open())
        return {QStringLiteral("cannot capture standard error")};
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return QString::fromLocal8Bit(capture.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
