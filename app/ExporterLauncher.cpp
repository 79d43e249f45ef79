#include "app/ExporterLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// Computed from the install folders by app/CMakeLists.txt.
#ifndef KALMORIX_EXPORTER_FROM_BIN
#error "KALMORIX_EXPORTER_FROM_BIN is set by app/CMakeLists.txt"
#endif

namespace {
const char kExporterName[] = "kalmorix-render";
}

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
