#pragma once
// Replacing a file the program keeps (the profile, the shortcuts, the chart preferences,
// snapshots and their reports, exports): the only way such a file is written whole.
//
// The new bytes go to a temporary file beside the target (".<name>.~mirvane.XXXXXX", six
// letters or digits: a name that no file of the user's has), every write is checked, the
// bytes are flushed to the disk (fdatasync) and only then is the temporary file renamed over
// the target; then the folder is synced, so that the new name survives a power cut too. On
// any failure before the rename the temporary file is removed and the old file stays exactly
// as it was; the caller gets false and the system's reason. A folder sync that fails comes
// after the rename: the new file has the name, but it may not outlive a power cut, and the
// caller is told so as of any failure (false, the reason). QSaveFile alone is not enough: its commit() succeeds although its buffered bytes
// never reached the disk when the flush inside close() fails, so a full disk put an empty file
// in place of a good one.
//
// Refused before anything is written: a folder in the target's place (EISDIR) and, unless
// overReadOnly is set, an existing target the user may not write (EACCES, EROFS), so that a
// file marked read-only stays as it is although the folder would let it be renamed over
// (overReadOnly: for files that the program itself keeps read-only). A symbolic link is
// followed: its target is replaced and the link stays.
//
// Permissions: kKeepFileMode gives the new file the old one's permission bits, or for a new
// file what the umask leaves of 0666; an explicit mode holds from the temporary file on, so
// that a file meant for its owner alone is never readable by others, not even part-written.
//
// A writer holds an exclusive lock (flock) on its temporary file until the file is renamed or
// removed. RemoveLeftoverTempFiles removes only temporary files of this program's own names
// that nobody holds: those of a writer that was killed part-way. A file merely shaped like one
// ("site7.mvs.backup", "Mirvane.ini.copy01") is the user's and stays.
//
// Threads: the functions may be called from any thread; a KeptFileWriter belongs to one
// thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The mode argument that keeps the old file's permission bits (see above).
constexpr int kKeepFileMode = -1;

class KeptFileWriter {
public:
    explicit KeptFileWriter(const QString& path, int mode = kKeepFileMode, bool overReadOnly = false);
    // An uncommitted temporary file is removed; the target is not touched.
    ~KeptFileWriter();
    KeptFileWriter(const KeptFileWriter&) = delete;
    KeptFileWriter& operator=(const KeptFileWriter&) = delete;

    // Makes the temporary file. False (errorString tells why) when the target is refused or
    // the folder takes no file.
    bool open();
    // Appends the bytes to the temporary file; false on a short or failed write. After a
    // failure every later call fails with the first reason.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes the bytes to the disk and renames the temporary file over the target. False
    // when any step failed (now or in an earlier call): the temporary file is then removed
    // and the old target is as it was. Called once.
    bool commit();
    // Drops the temporary file; the target is not touched.
    void discard();

    // The system's reason of the first failure ("No space left on device"); empty while
    // nothing failed.
    const QString& errorString() const { return m_error; }
    // The file that is replaced: the path, or the target of a symbolic link.
    const QString& targetPath() const { return m_target; }

private:
    bool fail(int errorCode);
    void removeTemporary();

    QString m_path;
    QString m_target;
    QByteArray m_temporary;   // the temporary file's name, as the system takes it
    int m_mode;
    bool m_overReadOnly;
    int m_fd = -1;
    bool m_failed = false;
    QString m_error;
};

// The disk flushes of a replace, for the tests that see them or make them fail: the file's
// bytes (fdatasync) and the folder's names (fsync). The function returns 0, or -1 with errno.
enum class KeptFileSync { File, Folder };
using KeptFileSyncFunction = int (*)(int fd, KeptFileSync what);
// Puts the function in the system calls' place (nullptr: the system calls again); the one it
// replaces is returned. For tests only, set while no writer is at work.
KeptFileSyncFunction SetKeptFileSyncFunction(KeptFileSyncFunction sync);

// Gives a whole file another name in the same folder, never over an existing file (false,
// "File exists"), and syncs the folder as a replace does. False with the reason in *reason.
bool RenameKeptFile(const QString& from, const QString& to, QString* reason = nullptr);

// Replaces the file with the bytes as above; false with the reason in *reason (when given).
bool ReplaceKeptFile(const QString& path, const QByteArray& bytes, QString* reason = nullptr,
                     int mode = kKeepFileMode, bool overReadOnly = false);

// The reason a replace of the file would be refused before a byte of it is written, found by
// looking at the file and its folder (no write, no flush): no path, a chain of links that does
// not end, a folder in the file's place, a file the user may not write (unless overReadOnly),
// a folder that is missing, is no folder or takes no new file. Empty when none holds; the
// replace itself may still fail (a full disk, a failed flush).
QString KeptFileRefusal(const QString& path, bool overReadOnly = false);

// Whether a file name is that of a writer's temporary file for a file whose name ends with
// one of the suffixes (".a.mvs.~mirvane.Xy12Ab" for ".mvs"); an empty list takes any file
// name.
bool IsKeptFileTemporaryName(const QString& fileName, const QStringList& suffixes = {});

// Removes the temporary files of the folder (IsKeptFileTemporaryName with the suffixes) that
// no writer holds, left by one that was killed or lost its power part-way. The files of
// writers at work are left alone. The number removed.
int RemoveLeftoverTempFiles(const QString& folder, const QStringList& suffixes);
