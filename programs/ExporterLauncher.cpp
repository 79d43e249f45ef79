#include "programs/ExporterLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// Computed from the install folders by programs/CMakeLists.txt.
#ifndef KALMORIX_EXPORTER_FROM_BIN
#error "KALMORIX_EXPORTER_FROM_BIN is set by programs/CMakeLists.txt"
#endif
#ifndef KALMORIX_BIN_FROM_EXPORTER
#error "KALMORIX_BIN_FROM_EXPORTER is set by programs/CMakeLists.txt"
#endif

namespace {
const char kExporterName[] = "kalmorix-render";
const char kProgramName[] = "kalmorix";

bool isProgramIn(const QString& folder)
{
    const QFileInfo info(QDir(folder).filePath(QLatin1String(kProgramName)));
    return info.isFile() && info.isExecutable();
}
} // namespace

QString ExporterLauncher::locate(const QString& programDir)
{
    const QDir dir(programDir);
    const QString candidates[] = {
        QDir::cleanPath(dir.filePath(QStringLiteral(KALMORIX_EXPORTER_FROM_BIN "/") + QLatin1String(kExporterName))),
        dir.filePath(QLatin1String(kExporterName)),
    };
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return QString();
}

QString ExporterLauncher::programDirFrom(const QString& exporterDir)
{
    const QString installed = QStringLiteral(KALMORIX_BIN_FROM_EXPORTER);
    // In locate()'s order: the installed place first, then beside.
    if (!isProgramIn(QDir(exporterDir).filePath(installed)) && isProgramIn(exporterDir))
        return QStringLiteral(".");
    // Also when neither holds it (the exporter copied on its own): the
    // installed data is still where the install put it.
    return installed;
}

QString ExporterLauncher::ownFolder()
{
    // Resolved, so a program started through a symbolic link finds the
    // files installed beside the real one.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

int ExporterLauncher::exec(char** argv)
{
    const QString path = locate(ownFolder());
    if (path.isEmpty()) {
        std::fprintf(stderr, "kalmorix: cannot export: %s is not installed beside the program\n", kExporterName);
        return 1;
    }
    // An absolute path: never looked up in PATH.
    const QByteArray file = QFile::encodeName(path);
    execv(file.constData(), argv);
    std::fprintf(stderr, "kalmorix: cannot start %s: %s\n", file.constData(), std::strerror(errno));
    return 1;
}
