#pragma once
// The byte streams that records, files and checksums work on: an interface with a disk-file
// and an in-memory implementation. Bytes go through unchanged (no framing, no byte order of
// its own: the record stream writes explicit little-endian values).
//
// Reads return the number of bytes read, which falls short at the end of the stream or on an
// operating-system error; they never throw. Writes write every byte or throw FileError.
//
// Threads: a stream object belongs to one thread at a time; nothing is locked.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

// A failed write, open or seek of a stream. errorCode is the errno value (0 when there is
// none, as for a write refused by the record stream).
class FileError : public std::runtime_error {
public:
    enum Cause { Generic, DiskFull, BadArgument, TooLong };

    FileError(Cause cause, int errorCode, const QString& path, const QString& what);

    Cause cause() const { return m_cause; }
    int errorCode() const { return m_errorCode; }
    const QString& path() const { return m_path; }

private:
    Cause m_cause;
    int m_errorCode;
    QString m_path;
};

class ByteStream {
public:
    virtual ~ByteStream();

    // Bytes read into buffer, at most count; 0 at the end.
    virtual qint64 read(void* buffer, qint64 count) = 0;
    // Writes all count bytes at the position; throws FileError otherwise.
    virtual void write(const void* buffer, qint64 count) = 0;
    virtual qint64 position() const = 0;
    // Moves to an absolute position (beyond the end is allowed; a write there fills the gap
    // with zero bytes); throws FileError for a negative position or a failed seek.
    virtual void seek(qint64 pos) = 0;
    virtual qint64 length() const = 0;

    // length - position, never negative.
    qint64 bytesLeft() const;
};

// A file on disk over a POSIX descriptor. Open flags are the class library's numbers, so
// stored flag words keep their meaning.
class FileStream : public ByteStream {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };

    FileStream() = default;
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens path: modeCreate with modeNoTruncate opens or creates it, modeCreate alone creates
    // it empty, otherwise it must exist. Read and write access unless the flags ask only to
    // read (modeRead without modeCreate), which opens read-only. Any open file is closed
    // first. False when the operating system refuses (errno tells why).
    bool open(const QString& path, unsigned flags);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString& filePath() const { return m_path; }

    qint64 read(void* buffer, qint64 count) override;
    void write(const void* buffer, qint64 count) override;
    qint64 position() const override;
    void seek(qint64 pos) override;
    qint64 length() const override;
    // Cuts the file to size bytes (or extends it with zero bytes); the position stays where it
    // was. Shrinking needs no free space, so it works on a full disk. False when the system
    // refuses (errno tells why) or no file is open.
    bool truncate(qint64 size);

protected:
    void setPath(const QString& path) { m_path = path; }

private:
    [[noreturn]] void fail(int errorCode, const char* what) const;

    int m_fd = -1;
    QString m_path;
};

// A stream over bytes in memory: over its own buffer, or laid on given bytes (read-only, the
// bytes are copied on construction and shared implicitly).
class MemoryStream : public ByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(const QByteArray& bytes, bool readOnly = true);

    qint64 read(void* buffer, qint64 count) override;
    void write(const void* buffer, qint64 count) override;
    qint64 position() const override { return m_pos; }
    void seek(qint64 pos) override;
    qint64 length() const override { return m_bytes.size(); }

    const QByteArray& data() const { return m_bytes; }

private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
    bool m_readOnly = false;
};
