#pragma once
// The INI profile: our own reader and writer of the Windows profile-file format, and the
// application's profile functions on top of it.
//
// Semantics kept from the original platform, since the program's INI files (and files carried
// over from it) rely on them:
// - "[Section]" lines open sections; "key=value" lines hold values. Section and key names are
//   compared without regard to case (Cyrillic included); the first matching key wins.
// - Names and values lose surrounding blanks (spaces, TABs); a value enclosed in a pair of
//   equal quotes (" or ') loses them on reading. Nothing else is escaped: commas, "%" and
//   backslashes are plain characters.
// - Writing replaces the value of the first matching key, or adds the key at the end of its
//   section, or adds the section at the end of the file. Every other line (comments starting
//   with ";" or "#", blank lines, lines the reader does not understand) stays as it was, in
//   its place. A file that used CR LF line ends keeps them.
// - Integers read as the platform reads them: leading blanks, an optional sign, decimal digits,
//   the rest ignored; a value without digits reads 0, an empty or missing value the default;
//   values beyond the 32-bit range are clamped.
// - Binary values are stored as letters: each byte as 'A' + its low nibble, then 'A' + its
//   high nibble (the class library's form, so "no digit in the text" tells a binary value).
//   Reading takes length / 2 bytes and, like the class library, does not check the letters.
//
// Files are read as UTF-8 (a byte-order mark is skipped), or as code page 1251 when they are
// not valid UTF-8 (profiles carried over from the original platform); they are written as
// UTF-8 through ReplaceKeptFile (KeptFile.h): the file is either the old one or the new one,
// never cut. A missing folder is not created and makes the write fail.
//
// Writing through or behind. A replace waits for the disk (fdatasync), and on a busy disk
// that takes tens of milliseconds, too long for the interface thread, which makes most of the
// application's writes. So a profile writes either:
// - through (the default): each write replaces the file before it returns; its result says
//   whether the file took it. A write that fails leaves the file and the values read from it
//   as they were.
// - behind (setWriteBehind; CMainAppTemplate switches it on for the application's profile at
//   start-up, and waits for it at the end and before it starts the program anew):
//   a write changes the lines in memory, which every later read on any thread sees, and
//   returns; the profile's writer (one thread, living while write-behind is on) replaces the
//   file. Writes that come while it replaces become one more replace holding all of them, in
//   their order. True then means the write was taken; what is refused at once keeps its false:
//   no path, a text that would break the lines, and what KeptFileRefusal finds (a missing
//   folder, a folder or a read-only file in the file's place). A replace that fails leaves
//   the old file; every write not yet on the disk is dropped with it (each was made on top of
//   the one that failed), the values read fall back to what the file holds, and the
//   write-failure handler is told. flush() waits for the writer.
// Behind is switched on, not the rule, because a profile made for one call (the private-
// profile functions, tools) would start and join a thread for a single write, and because
// callers that check a write at once (tools, tests of the bytes) need the certain result of a
// write through.
// Whoever reads the file's bytes other than through this object flushes first: another
// IniProfile on the same path, a copy of the file, another process that is started to read it.
// The private-profile functions below take the application's profile for its own file.
//
// The cache is reloaded when the file's size or modification time changes (another program
// wrote it): each call looks at the file once (one stat), and finds its key through an index
// of the cached lines, which a start-up of several hundred reads would otherwise parse every
// time. While writes wait for the writer, the lines are newer than the file and are not
// reloaded (no stat either); the writer takes the stamp of the file it wrote as its own, so
// its replace is not read again as someone else's change. A change another program makes
// while writes wait is replaced by them, as it would be by a write made an instant later.
//
// Threads: every member function may be called from any thread; one mutex per object guards
// the lines, the index, the stamp, the count of writes taken and written, and the handler.
// The writer takes the lines to write under it and replaces the file outside it, so readers
// and writers never wait for the disk. The write-failure handler is called outside that
// mutex, on the thread that found the failure: the writing thread for a write that goes
// through or is refused at once, the writer for a replace behind; it must not call flush()
// or setPath() (they wait for the writer that is calling it). The replace hook runs on the
// writer, outside the mutex. setWriteBehind(false) and the destructor join the writer.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class IniProfile {
public:
    IniProfile() = default;
    explicit IniProfile(const QString& path);
    // Writes what is still waiting for the writer, then ends it.
    ~IniProfile();
    IniProfile(const IniProfile&) = delete;
    IniProfile& operator=(const IniProfile&) = delete;

    // The file the profile reads and writes; an empty path reads every value as missing and
    // refuses every write. Waits first until the writes taken for the old path have reached
    // it or failed.
    void setPath(const QString& path);
    QString path() const;

    // True when the key exists (its value may be empty).
    bool contains(const QString& section, const QString& key) const;
    // The trimmed, unquoted value; defaultValue when the key is missing.
    QString getString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // The value read as an integer (see above); defaultValue when missing or empty.
    int getInt(const QString& section, const QString& key, int defaultValue) const;
    // The decoded bytes of a binary value; false (bytes emptied) when missing or empty.
    bool getBinary(const QString& section, const QString& key, QByteArray& bytes) const;

    // False when the file cannot be written (no path, missing folder, no right), and for a
    // text that would break the file's lines: a CR or LF anywhere, "=" in the key, "]" in the
    // section, a key that is empty or starts with "[", ";" or "#". Nothing is written then.
    // Written behind, true when the write was taken (see above), and false only for what is
    // refused at once.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInt(const QString& section, const QString& key, int value);
    bool writeBinary(const QString& section, const QString& key, const QByteArray& bytes);
    // Removes the first matching key; true when the file no longer holds it (written
    // behind: when the removal was taken).
    bool removeKey(const QString& section, const QString& key);

    // Switches writing behind on (starts the writer) or off (waits for what is pending, then
    // ends the writer: later writes go through). Call it from one thread at a time.
    void setWriteBehind(bool on);
    bool writesBehind() const;
    // Waits until every write taken before the call is on the disk or has failed (at once
    // when writing through). False when a write taken behind failed since the previous
    // flush (the handler has been told, if one was set).
    bool flush();
    // Called on the writer before each replace, after it took the lines to write, outside the
    // mutex; null: none. For tests that hold the writer (a hook that waits) or count replaces.
    using ReplaceHook = std::function<void()>;
    void setReplaceHook(ReplaceHook hook);

    // Told the file's path and the system's reason when a write of the file fails (a refused
    // text is not a failure): once, for the first failure after the handler was set. Setting
    // it again (or another handler) arms it anew; null sets none. See above for its thread.
    using WriteFailureHandler = std::function<void(const QString& path, const QString& reason)>;
    void setWriteFailureHandler(WriteFailureHandler handler);

    // A number that changes whenever a value may have changed since it was last taken (the
    // file read again after it changed, a write, a removal, another path). Callers that keep
    // values they read compare it instead of reading them all again. Costs one look at the
    // file's size and time.
    quint64 revision() const;

    // The stored forms, for callers and tests that build or check texts themselves.
    static QString EncodeBinary(const QByteArray& bytes);
    static QByteArray DecodeBinary(const QString& text);
    static int ParseInt(const QString& text, int defaultValue);

private:
    struct Found {
        int sectionLine = -1;   // line of the first matching section header, -1 when none
        int keyLine = -1;       // line of the first matching key, -1 when none
        QString value;          // raw value text after "=" (untrimmed)
    };

    // What the file looked like when the lines were read or written: its size (-1: missing)
    // and modification time.
    struct FileStamp {
        qint64 size = -1;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // Where a section's keys are, by case-folded name: its first header line and, per key,
    // the first line that holds it in any of the section's parts.
    struct SectionIndex {
        int headerLine = -1;
        QHash<QString, int> keyLines;
    };

    void refreshLocked() const;
    FileStamp stampLocked() const;
    // Marks the lines changed, so that the index is made again before the next look-up.
    void linesChangedLocked() const { m_indexed = false; }
    Found findLocked(const QString& section, const QString& key) const;
    Found scanLocked(const QString& section, const QString& key) const;
    void indexLocked() const;
    QByteArray bytesLocked() const;
    bool saveLocked(QString& reason);
    // Writing behind, true (the handler told, unlocking first) when KeptFileRefusal finds a
    // reason the replace would fail.
    bool refusedLocked(std::unique_lock<std::mutex>& lock);
    // Writes the changed lines, or hands them to the writer; on failure drops them and tells
    // the handler (unlocking first).
    bool commitLocked(std::unique_lock<std::mutex>& lock);
    // Tells the handler once (see setWriteFailureHandler), unlocking around the call.
    void tellFailureLocked(std::unique_lock<std::mutex>& lock, const QString& reason);
    // Writes taken behind that the file does not hold yet.
    bool pendingLocked() const { return m_written < m_taken; }
    // Waits until the writes taken up to the count have been settled and any failure told;
    // the second waits for all, also those taken while it waits.
    void waitWrittenLocked(std::unique_lock<std::mutex>& lock, quint64 taken);
    void waitAllWrittenLocked(std::unique_lock<std::mutex>& lock);
    void writerLoop();

    mutable std::mutex m_mutex;
    QString m_path;
    mutable QStringList m_lines;
    mutable bool m_crlf = false;
    mutable bool m_loaded = false;
    mutable FileStamp m_loadedStamp;
    QByteArray m_encodedPath;   // m_path as the system takes it
    mutable bool m_indexed = false;
    mutable bool m_indexUsable = false;   // false: a name outside the BMP, looked up line by line
    mutable QHash<QString, SectionIndex> m_index;
    mutable quint64 m_revision = 0;
    WriteFailureHandler m_failureHandler;
    bool m_failureTold = false;

    // Writing behind.
    std::thread m_writer;
    bool m_writerRunning = false;   // set and cleared under the mutex, beside start and join
    bool m_stopping = false;
    quint64 m_taken = 0;      // writes taken behind, counted
    quint64 m_written = 0;    // of these, settled: on the disk, or dropped by a failure
    bool m_telling = false;   // the writer is telling the handler of a failure
    bool m_failedSinceFlush = false;
    ReplaceHook m_replaceHook;
    std::condition_variable m_wake;      // the writer: work, or the end
    std::condition_variable m_settled;   // flush and setPath: m_written moved
};

// ---- The application's profile -------------------------------------------------------------
// The profile behind the functions below. CMainAppTemplate::InitInstance points it at
// "<data folder>/Mirvane.ini"; until then it has no path (reads give defaults, writes fail).
// Tests and tools may point it elsewhere with SetAppProfilePath.

IniProfile& AppProfile();
void SetAppProfilePath(const QString& path);
QString AppProfilePath();

int GetProfileInt(const QString& section, const QString& key, int defaultValue);
QString GetProfileString(const QString& section, const QString& key, const QString& defaultValue = {});
bool GetProfileBinary(const QString& section, const QString& key, QByteArray& bytes);
bool WriteProfileInt(const QString& section, const QString& key, int value);
bool WriteProfileString(const QString& section, const QString& key, const QString& value);
bool WriteProfileBinary(const QString& section, const QString& key, const QByteArray& bytes);

// The same on another INI file, read or written for this one call (through), or through the
// application's profile when the path names its file.
int GetPrivateProfileInt(const QString& section, const QString& key, int defaultValue, const QString& path);
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& path);
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path);
