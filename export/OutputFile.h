// A file an export writes. The contents go into a temporary file of its own,
// made new beside the target with a unique name (never an existing file,
// never through a symbolic link), and are renamed over the target only once
// complete. A failure or an interruption removes that temporary file and
// nothing else, so an older file and anything else in the folder stay as they
// were.
#pragma once

#include <QByteArray>
#include <QString>

class OutputFile
{
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the temporary file, so a target that is a folder, or a folder
    // that is missing or cannot be written, shows before any work.
    bool create(QString* error);

    QString path() const { return m_path; }
    // The temporary file's name, and its descriptor (open for reading and
    // writing) until commit() or discard().
    QString temporaryPath() const { return m_temporaryPath; }
    int descriptor() const { return m_descriptor; }

    // Writes all of `data` at the temporary file's current offset.
    bool write(const QByteArray& data, QString* error);

    // Moves the finished file into place.
    bool commit(QString* error);
    // Removes the temporary file if it is still the one this made; the
    // destructor does this unless committed.
    void discard();

private:
    void closeDescriptor();

    QString m_path;
    QString m_temporaryPath;
    int m_descriptor = -1;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    bool m_committed = false;
};
