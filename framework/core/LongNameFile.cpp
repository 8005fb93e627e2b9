/*
 * Opens files by name and adds blocks of bytes to them, undoing a partial write by cutting the
 * file back to its earlier length.
 */
#include "framework/core/LongNameFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <stdexcept>

CLongNameFile::~CLongNameFile() = default;

void CLongNameFile::SetFilePath(const QString& name)
{
    // Only a null string is refused; an empty one passes.
    if (name.isNull())
        throw std::invalid_argument("CLongNameFile::SetFilePath: null name");
    setPath(name);
}

bool CLongNameFile::Open(const QString& name, unsigned flags)
{
    return open(name, flags);
}

AppendOutcome AppendToFile(const QString& path, const QByteArray& header, const QByteArray& bytes, bool startEmpty)
{
    // Must be asked before Open, which creates the file.
    const bool made = startEmpty || !QFileInfo::exists(path);
    CLongNameFile file;
    unsigned mode = FileStream::modeCreate | FileStream::modeReadWrite;
    if (!startEmpty)
        mode |= FileStream::modeNoTruncate;
    if (!file.Open(path, mode))
        return AppendOutcome::Unchanged;
    const qint64 before = file.length();
    try {
        file.seek(before);
        if (before == 0)
            file.write(header.constData(), header.size());
        file.write(bytes.constData(), bytes.size());
    } catch (const FileError& error) {
        // Saved first because the clean-up calls can change errno.
        const int reason = error.errorCode();
        bool whole = file.truncate(before);
        file.close();
        // A successful removal also makes up for a failed truncate, so the outcome is still
        // Unchanged.
        if (made)
            whole = QFile::remove(path) || whole;
        errno = reason;
        return whole ? AppendOutcome::Unchanged : AppendOutcome::Damaged;
    }
    return AppendOutcome::Appended;
}
