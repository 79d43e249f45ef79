#include "export/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

OutputFile::OutputFile(const QString& path)
    : m_path(path)
    , m_partPath(path + QStringLiteral(".part"))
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
    // fopen() gives the system's own reason (no such folder, permission denied).
    const QByteArray part = QFile::encodeName(m_partPath);
    std::FILE* file = std::fopen(part.constData(), "wb");
    if (!file) {
        *error = QString::fromLocal8Bit(std::strerror(errno)).toLower();
        return false;
    }
    std::fclose(file);
    m_created = true;
    return true;
}

bool OutputFile::commit(QString* error)
{
    const QByteArray part = QFile::encodeName(m_partPath);
    const QByteArray target = QFile::encodeName(m_path);
    if (std::rename(part.constData(), target.constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno)).toLower();
        return false;
    }
    m_committed = true;
    return true;
}

void OutputFile::discard()
{
    if (m_created)
        QFile::remove(m_partPath);
    m_created = false;
}
