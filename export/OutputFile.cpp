#include "export/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code)).toLower();
}

// Six letters and digits, as mkstemp uses.
QString uniqueTag(std::mt19937_64& random)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(kLetters[random() % (sizeof(kLetters) - 1)]);
    return tag;
}

} // namespace

OutputFile::OutputFile(const QString& path)
    : m_path(path)
{
}

OutputFile::~OutputFile()
{
    if (!m_committed)
        discard();
}

bool OutputFile::create(QString* error)
{
    if (QFileInfo(m_path).isDir()) {
        *error = QStringLiteral("is a folder");
        return false;
    }
    // "clip.mkv" is written as "clip.mkv.Ab3xY9.part" in the same folder, so
    // the rename at the end stays on one file system.
    const int slash = m_path.lastIndexOf(QLatin1Char('/'));
    const QString folder = m_path.left(slash + 1);
    const QString name = m_path.mid(slash + 1);
    std::random_device seed;
    std::mt19937_64 random((uint64_t(seed()) << 32) ^ seed() ^ uint64_t(getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder + name + QLatin1Char('.') + uniqueTag(random)
            + QStringLiteral(".part");
        const QByteArray encoded = QFile::encodeName(candidate);
        // New or nothing: an existing file or link of that name is left alone.
        // 0666 less the umask, as any new file of the user's.
        const int descriptor
            = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            *error = systemError(errno);
            return false;
        }
        struct stat status = {};
        if (fstat(descriptor, &status) != 0) {
            *error = systemError(errno);
            ::unlink(encoded.constData());
            ::close(descriptor);
            return false;
        }
        m_descriptor = descriptor;
        m_temporaryPath = candidate;
        m_device = status.st_dev;
        m_inode = status.st_ino;
        return true;
    }
    *error = QStringLiteral("cannot find a free temporary name");
    return false;
}

bool OutputFile::write(const QByteArray& data, QString* error)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(m_descriptor, data.constData() + done, size_t(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // As FFmpeg words it, so both roads say the same.
            *error = written < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing written");
            return false;
        }
        done += written;
    }
    return true;
}

bool OutputFile::commit(QString* error)
{
    closeDescriptor();
    const QByteArray temporary = QFile::encodeName(m_temporaryPath);
    const QByteArray target = QFile::encodeName(m_path);
    if (std::rename(temporary.constData(), target.constData()) != 0) {
        *error = systemError(errno);
        return false;
    }
    m_committed = true;
    return true;
}

void OutputFile::discard()
{
    closeDescriptor();
    if (m_temporaryPath.isEmpty())
        return;
    // Only the file this made: if something else took the name meanwhile, it
    // stays.
    const QByteArray temporary = QFile::encodeName(m_temporaryPath);
    struct stat status = {};
    if (::lstat(temporary.constData(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode)
        ::unlink(temporary.constData());
    m_temporaryPath.clear();
}

void OutputFile::closeDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}
