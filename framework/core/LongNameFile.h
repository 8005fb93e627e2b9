#pragma once
// The file object that the CSV and grid-export writers open their output with.
//
// It once existed to open paths beyond the classic path-length limit; this system has no such
// limit, so names are opened as they stand (no prefix is added or looked for). The open
// flags are the class library's numbers (FileStream::modeCreate and friends).
//
// Threads: one thread at a time, like every stream.

#include "framework/core/ByteStream.h"

#include <QString>

class CLongNameFile : public FileStream {
public:
    CLongNameFile() = default;
    // Closes the file when one is open.
    ~CLongNameFile() override;

    // Stores the name as the file's name only; nothing is opened. A null name throws
    // std::invalid_argument.
    virtual void SetFilePath(const QString& name);

    // modeCreate with modeNoTruncate opens or creates the file, modeCreate alone creates it
    // empty, otherwise the file must exist. The file is opened for reading and writing, except
    // that a read-only mode (no write mode, no create) opens it for reading only, so a file
    // without write permission can still be read. False when it cannot be opened (the reason
    // is in errno); the error argument of the original interface is not filled and is left
    // out.
    virtual bool Open(const QString& name, unsigned flags);
};

// What AppendToFile did to the file.
enum class AppendOutcome {
    Appended,    // every byte is in the file
    Unchanged,   // nothing was added: the file is as it was, or gone when this call made it
    Damaged,     // a write failed part-way and the file could not be cut back: it ends in part of the bytes
};

// Adds bytes at the end of the file at path, made when missing (emptied first with startEmpty),
// with header before them when the file is empty. All or nothing, for files of lines that grow
// while data comes (a full disk must not leave a cut line, and writing the same lines again
// must not double any): a write that fails part-way cuts the file back to the length it had,
// and a file that this call made or emptied is removed again. Not flushed to the disk. On
// Unchanged and Damaged errno tells why.
AppendOutcome AppendToFile(const QString& path, const QByteArray& header, const QByteArray& bytes, bool startEmpty = false);
