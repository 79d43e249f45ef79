// A file an export writes. It is written under a temporary name beside its
// place and renamed into place only once complete, so an export that fails or
// is interrupted leaves no partial file behind (and an older file intact).
#pragma once

#include <QString>

class OutputFile
{
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file, so an unwritable place shows before any work.
    bool create(QString* error);

    QString path() const { return m_path; }
    // Where the contents are written until commit().
    QString partPath() const { return m_partPath; }

    // Moves the finished file into place.
    bool commit(QString* error);
    // Removes the temporary file; the destructor does this unless committed.
    void discard();

private:
    QString m_path;
    QString m_partPath;
    bool m_created = false;
    bool m_committed = false;
};
