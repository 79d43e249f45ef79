/*
 * Finds the reason by elimination with stat() and open(), then builds the printed line from it.
 * The checks run in a fixed order and the first that fails decides the answer.
 */
#include "show/MusicFileProblem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString MusicFileProblem::reason(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat info;
    if (stat(native.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringLiteral("no such file");
        return QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Checked before open(), which would succeed on a directory and could wait for a writer on a
    // FIFO.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    // Ask the system rather than the permission bits: root reads anything, and
    // ACLs or a read-only mount decide as well.
    const int fd = open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    close(fd);
    if (info.st_size == 0)
        return QStringLiteral("empty file");
    // No bytes were read: this is what remains for a readable file that is not empty.
    return QStringLiteral("not MPEG audio");
}

QString MusicFileProblem::message(const QString& path)
{
    return message(path, reason(path));
}

QString MusicFileProblem::message(const QString& path, const QString& reason)
{
    return QStringLiteral("Gorvak::openMusic(): cannot play \"%1\": %2.").arg(path, reason);
}
