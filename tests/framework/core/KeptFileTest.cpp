/*
 * Checks that replacing a file on disk either gives it all the new bytes or leaves the old content
 * in place with the system's reason. Most cases work in a fresh temporary folder and compare three
 * things afterwards: the bytes, the folder's full listing and the reason text. The listing matters
 * because new bytes go first to a temporary file beside the target, which must be gone after
 * success and failure alike. Failures are real ones where possible, made with size limits,
 * permissions and a small mounted file system, while sync failures are injected through a trace
 * object.
 */
#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"
#include "tests/support/FailingFiles.h"
#include "tests/support/SyncTrace.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using mirvane_test::readFile;
using mirvane_test::writeFile;

const QByteArray kOld = "old bytes, a whole file of them\n";
// At 20000 bytes it also exceeds the limits of 4096 and 100 bytes set below, so a write under
// either one has to fail part-way.
const QByteArray kNew = QByteArray(20000, 'n');   // more than a write buffer holds

// Returns the permission bits alone, since the mask 07777 drops the file type that st_mode also
// carries. A failed stat gives -1, which no real mode can equal.
int ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Hidden entries are included because temporary names start with a dot; without that flag a
// leftover would go unnoticed. Sorting by name lets callers compare the result with a literal
// list.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class KeptFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("kept.dat"));
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST_F(KeptFileTest, ANewFileAndAReplacedOneHoldTheBytesWithTheModeAsked)
{
    // The mask belongs to the whole process and is fixed here so that the first case does not
    // depend on the environment: 0666 without the bits of 022 is 0644.
    const mode_t oldMask = ::umask(022);
    struct Case {
        const char* what;
        int oldMode;   // -1: no old file
        int mode;
        int expected;
    };
    const Case cases[] = {
        {"a new file gets what the umask leaves", -1, kKeepFileMode, 0644},
        {"the old file's mode is kept", 0640, kKeepFileMode, 0640},
        {"a mode asked for holds over the old one", 0644, 0600, 0600},
        {"a new file of a mode asked for", -1, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round leaves a file with its own mode behind, so it has to go before a case that
        // expects no old file.
        QFile::remove(path);
        if (c.oldMode >= 0) {
            writeFile(path, kOld);
            // chmod ignores the umask, so the old file has exactly the mode of the case.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.oldMode)), 0);
        }
        // Filled beforehand to show that a successful replace empties the reason rather than
        // leaving it untouched.
        QString reason = QStringLiteral("not cleared");
        ASSERT_TRUE(ReplaceKeptFile(path, kNew, &reason, c.mode));
        EXPECT_TRUE(reason.isEmpty());
        EXPECT_EQ(readFile(path), kNew);
        EXPECT_EQ(ModeOf(path), c.expected);
        EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("kept.dat")});
    }
    ::umask(oldMask);
}

// A rename onto the link's own path would put a plain file there and leave the target with old
// bytes. The replace therefore has to work on the file the link points to.
TEST_F(KeptFileTest, ALinkIsFollowedAndStaysALink)
{
    const QString target = dir.filePath(QStringLiteral("target.dat"));
    writeFile(target, kOld);
    ASSERT_TRUE(QFile::link(target, path));
    ASSERT_TRUE(ReplaceKeptFile(path, kNew));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(target), kNew);
}

TEST_F(KeptFileTest, EveryFailureKeepsTheOldFileRemovesTheTemporaryOneAndSaysWhy)
{
    // One way to fail: make() sets it up, replace() runs under it, and undo() must restore the
    // folder so that the next case can write its old file.
    struct Case {
        const char* what;
        std::function<void()> make;        // makes the failure, after the old file is there
        std::function<bool()> replace;     // the replace under the failure; its result
        int errorCode;
        bool refusedToRoot;                // root writes where the mode says no
        std::function<void()> undo;
    };
    QString reason;
    // Captures by reference, so each call fills the same reason string, which the loop clears
    // before every case.
    const auto replace = [&]() { return ReplaceKeptFile(path, kNew, &reason); };
    const QString folder = dir.path();
    const Case cases[] = {
        {"a write past what the disk takes", [] {}, [&]() {
             bool replaced = true;
             // The limit covers the replace alone, so the old file written by the loop is not
             // affected. The 20000 new bytes pass 4096 and the write ends with EFBIG.
             mirvane_test::WithFileSizeLimit(4096, [&]() { replaced = replace(); });
             return replaced;
         }, EFBIG, false, [] {}},
        {"a folder in the file's place", [&]() {
             QFile::remove(path);
             QDir().mkdir(path);
         }, replace, EISDIR, false, [&]() { QDir(path).removeRecursively(); }},
        {"a read-only file", [&]() { QFile::setPermissions(path, QFileDevice::ReadOwner); }, replace, EACCES, true,
         [&]() { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
        {"a read-only folder", [&]() { QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
         replace, EACCES, true, [&]() {
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Permission bits do not stop root, so the EACCES cases would succeed there instead of
        // failing.
        if (c.refusedToRoot && ::geteuid() == 0)
            continue;   // the private mount namespace cases give root a read-only file system
        writeFile(path, kOld);
        const QStringList before = FilesIn(folder);
        c.make();
        // Read after make() and before the replace, because only then does it tell whether the
        // case put a folder at the path. Such a case has no old bytes to compare, and its undo
        // leaves the folder empty.
        const bool isFolder = QFileInfo(path).isDir();
        reason.clear();
        EXPECT_FALSE(c.replace());
        EXPECT_EQ(reason, SystemErrorText(c.errorCode));
        EXPECT_EQ(QFileInfo(path).isDir(), isFolder);
        if (!isFolder) {
            EXPECT_EQ(readFile(path), kOld);
        }
        c.undo();
        EXPECT_EQ(FilesIn(folder), isFolder ? QStringList() : before);
    }
    // Here the missing part is the parent folder, so not even a temporary file can be created.
    EXPECT_FALSE(ReplaceKeptFile(dir.filePath(QStringLiteral("no/such/folder")), kNew, &reason));
    EXPECT_EQ(reason, SystemErrorText(ENOENT));
}

TEST_F(KeptFileTest, AWriterThatFailsOrIsDroppedLeavesTheOldFile)
{
    writeFile(path, kOld);
    {
        // The inner scope ends without a commit, so the destructor alone has to discard the
        // temporary file.
        KeptFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(kNew));
        EXPECT_EQ(readFile(path), kOld);   // nothing of it is there before the commit
    }
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("kept.dat")});

    KeptFileWriter writer(path);
    ASSERT_TRUE(writer.open());
    mirvane_test::WithFileSizeLimit(100, [&]() { EXPECT_FALSE(writer.write(kNew)); });
    // The first reason stays, and nothing after it succeeds.
    EXPECT_EQ(writer.errorString(), SystemErrorText(EFBIG));
    // The size limit is gone by now and one byte would fit, so this refusal comes from the writer
    // remembering its failure.
    EXPECT_FALSE(writer.write("x", 1));
    EXPECT_FALSE(writer.commit());
    EXPECT_EQ(writer.errorString(), SystemErrorText(EFBIG));
    EXPECT_EQ(readFile(path), kOld);
    // The writer is still in scope, so the temporary file was removed by the failed calls and not
    // by the destructor.
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("kept.dat")});
}

TEST_F(KeptFileTest, AReadOnlyFileTheProgramKeepsIsReplacedWhenAsked)
{
    writeFile(path, kOld);
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    // Without the last argument a read-only file is refused with EACCES, as in the failure table
    // above. A null reason is accepted.
    ASSERT_TRUE(ReplaceKeptFile(path, kNew, nullptr, 0400, true));
    EXPECT_EQ(readFile(path), kNew);
    EXPECT_EQ(ModeOf(path), 0400);
}

TEST(KeptFileNames, TemporaryNamesAreTheProgramsOwnAndNoNameAUserGivesAFile)
{
    struct Case {
        const char* name;
        bool anyFile;
        bool snapshotFile;   // with the suffixes ".mvs" and ".txt"
    };
    // An accepted name is a dot, the target's name, ".~mirvane." and six letters or digits:
    // ".a.mvs.~mirvane.Ab12Cd" belongs to "a.mvs". With suffixes given, the target's name must
    // also end in one of them with something before it, so ".Mirvane.ini.~mirvane.zzzzzz" passes
    // only the first check.
    const Case cases[] = {
        {".a.mvs.~mirvane.Ab12Cd", true, true},
        {"..hidden.txt.~mirvane.000000", true, true},
        {".Mirvane.ini.~mirvane.zzzzzz", true, false},
        {".hotkeys.dat.~mirvane.Q1w2E3", true, false},
        // Shaped like a temporary file of an earlier version, but the user's: a copy kept.
        {"site7.mvs.backup", false, false},
        {"site7.txt.backup", false, false},
        {"site7.mvs.202401", false, false},
        {"site7.mvs.copy01", false, false},
        {"Mirvane.ini.backup", false, false},
        {"a.mvs", false, false},
        {".a.mvs.~mirvane.Ab12C", false, false},     // five
        {".a.mvs.~mirvane.Ab12Cde", false, false},   // seven
        {".a.mvs.~mirvane.Ab-2Cd", false, false},
        {"a.mvs.~mirvane.Ab12Cd", false, false},     // no leading dot
        {".a.mvs.mirvane.Ab12Cd", false, false},
        {"..~mirvane.Ab12Cd", false, false},         // no name
        {"..mvs.~mirvane.Ab12Cd", true, false},      // a suffix with no name before it
        {".x.mvs.~mirvane.abcdef.mvs", false, false},// a snapshot whose name looks like one
    };
    const QStringList suffixes{QStringLiteral(".mvs"), QStringLiteral(".txt")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsKeptFileTemporaryName(QString::fromUtf8(c.name)), c.anyFile);
        EXPECT_EQ(IsKeptFileTemporaryName(QString::fromUtf8(c.name), suffixes), c.snapshotFile);
    }
}

TEST_F(KeptFileTest, AWritersTemporaryFileHasTheProgramsOwnName)
{
    KeptFileWriter writer(dir.filePath(QStringLiteral("site7.mvs")));
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write(kNew));
    const QStringList during = FilesIn(dir.path());
    // The one entry is the temporary file: the target's name does not appear until the commit.
    ASSERT_EQ(during.size(), 1);
    EXPECT_TRUE(IsKeptFileTemporaryName(during[0], {QStringLiteral(".mvs")})) << during[0].toStdString();
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("site7.mvs")});
}

TEST_F(KeptFileTest, LeftoversOfAKilledWriterGoAndTheFileOfALiveWriterAndTheUsersFilesStay)
{
    const QString mvs = dir.filePath(QStringLiteral("a.mvs"));
    writeFile(mvs, kOld);
    // What a writer killed part-way leaves: its temporary file, held by nobody.
    writeFile(dir.filePath(QStringLiteral(".a.mvs.~mirvane.Xy12Ab")), "cut");
    writeFile(dir.filePath(QStringLiteral(".a.txt.~mirvane.000000")), "cut");
    writeFile(dir.filePath(QStringLiteral(".b.ini.~mirvane.Xy12Ab")), "another file's");
    // The user's own files, shaped like the temporary files of an earlier version.
    const QStringList users{QStringLiteral("site7.mvs.backup"), QStringLiteral("site7.txt.backup"),
                            QStringLiteral("site7.mvs.202401"), QStringLiteral("site7.mvs.copy01")};
    for (const QString& name : users)
        writeFile(dir.filePath(name), "the user's copy");
    // Its temporary file has the same kind of name as the leftovers, so the cleanup cannot tell
    // them apart by name and must notice that this one is in use.
    KeptFileWriter live(mvs);
    ASSERT_TRUE(live.open());
    ASSERT_TRUE(live.write(kNew));

    // Nine files are present. The two cut ones for ".mvs" and ".txt" go, which leaves seven:
    // a.mvs, the ".ini" leftover, four user files and the live writer's temporary file.
    EXPECT_EQ(RemoveLeftoverTempFiles(dir.path(), {QStringLiteral(".mvs"), QStringLiteral(".txt")}), 2);
    QStringList left = FilesIn(dir.path());
    EXPECT_EQ(left.size(), 7) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left.contains(QStringLiteral(".b.ini.~mirvane.Xy12Ab")));
    for (const QString& name : users)
        EXPECT_EQ(readFile(dir.filePath(name)), "the user's copy") << name.toStdString();
    EXPECT_FALSE(left.contains(QStringLiteral(".a.mvs.~mirvane.Xy12Ab")));
    EXPECT_FALSE(left.contains(QStringLiteral(".a.txt.~mirvane.000000")));

    // The live writer's file was left alone: it still commits.
    ASSERT_TRUE(live.commit());
    EXPECT_EQ(readFile(mvs), kNew);
    // Without suffixes: every leftover of the program's own, the user's files still stay.
    EXPECT_EQ(RemoveLeftoverTempFiles(dir.path(), {}), 1);
    left = FilesIn(dir.path());
    left.removeOne(QStringLiteral("a.mvs"));
    // Both lists are sorted the same way because the folder listing's order need not match that of
    // QStringList::sort.
    left.sort();
    QStringList sortedUsers = users;
    sortedUsers.sort();
    EXPECT_EQ(left, sortedUsers);
}

// ---- The folder's sync ---------------------------------------------------------------------------

TEST_F(KeptFileTest, AReplaceSyncsTheFileThenItsFolder)
{
    // The order is what makes a replace survive a crash: the bytes reach the disk before the
    // rename exposes them, and the folder's sync then makes the rename itself durable. The first
    // recorded path still has the temporary name, which proves that the file was synced before it
    // was renamed.
    mirvane_test::SyncTrace trace;
    writeFile(path, kOld);
    ASSERT_TRUE(ReplaceKeptFile(path, kNew));
    const QList<mirvane_test::SyncCall> calls = trace.taken();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].what, KeptFileSync::File);
    EXPECT_TRUE(IsKeptFileTemporaryName(QFileInfo(calls[0].path).fileName())) << calls[0].path.toStdString();
    EXPECT_EQ(calls[1].what, KeptFileSync::Folder);
    EXPECT_EQ(calls[1].path, QFileInfo(path).canonicalPath());
}

TEST_F(KeptFileTest, AFolderSyncThatFailsFailsTheReplaceWithTheSystemsReason)
{
    writeFile(path, kOld);
    // Makes the folder's sync report EIO. That comes after the rename, so a false result here does
    // not mean that the old content is still in place.
    mirvane_test::SyncTrace trace(EIO);
    QString reason;
    EXPECT_FALSE(ReplaceKeptFile(path, kNew, &reason));
    EXPECT_EQ(reason, SystemErrorText(EIO));
    // The rename was made: no temporary file is left, whatever name the file has.
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("kept.dat")});
    QString renameReason;
    writeFile(dir.filePath(QStringLiteral("part")), kNew);
    EXPECT_FALSE(RenameKeptFile(dir.filePath(QStringLiteral("part")), dir.filePath(QStringLiteral("whole")), &renameReason));
    EXPECT_EQ(renameReason, SystemErrorText(EIO));
}

// A plain rename would silently replace the existing file. This one fails with EEXIST and leaves
// both files as they were, and it succeeds once the name is free.
TEST_F(KeptFileTest, ARenameNeverTakesTheNameOfAnExistingFile)
{
    mirvane_test::SyncTrace trace;
    const QString part = dir.filePath(QStringLiteral("log.csv.part"));
    const QString whole = dir.filePath(QStringLiteral("log.csv"));
    writeFile(part, kNew);
    writeFile(whole, kOld);
    QString reason;
    EXPECT_FALSE(RenameKeptFile(part, whole, &reason));
    EXPECT_EQ(reason, SystemErrorText(EEXIST));
    EXPECT_EQ(readFile(whole), kOld);
    EXPECT_EQ(readFile(part), kNew);
    ASSERT_TRUE(QFile::remove(whole));
    ASSERT_TRUE(RenameKeptFile(part, whole, &reason)) << reason.toStdString();
    EXPECT_EQ(readFile(whole), kNew);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_GE(trace.indexOf(QFileInfo(whole).canonicalPath(), KeptFileSync::Folder), 0);
}

// ---- File systems of their own -------------------------------------------------------------------

TEST(KeptFileOnItsOwnFileSystem, AFullAndAReadOnlyFileSystemKeepTheOldFile)
{
    // The case below skips itself in an ordinary run; this one starts it inside a mount namespace,
    // where it may mount file systems without touching the rest of the system.
    mirvane_test::RunInnerCasesInPrivateMounts(QStringLiteral("KeptFileInPrivateMounts.*"));
}

TEST(KeptFileInPrivateMounts, FullAndReadOnly)
{
    if (!mirvane_test::InPrivateMountNamespace())
        GTEST_SKIP() << "runs inside the mount namespace that KeptFileOnItsOwnFileSystem makes";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so it is destroyed first, while the folder it was mounted on still
    // exists.
    mirvane_test::TmpfsMount mount;
    if (!mount.mount(dir.path(), 256 * 1024))
        GTEST_SKIP() << "tmpfs not mounted: " << mount.error().toStdString();
    const QString path = dir.filePath(QStringLiteral("kept.dat"));
    ASSERT_TRUE(ReplaceKeptFile(path, kOld));

    // The old file was stored while there was room. With the rest filled up, the temporary copy of
    // the new bytes cannot fit and the replace fails with ENOSPC.
    ASSERT_TRUE(mirvane_test::FillFileSystem(dir.path()));
    QString reason;
    EXPECT_FALSE(ReplaceKeptFile(path, kNew, &reason));
    EXPECT_EQ(reason, SystemErrorText(ENOSPC));
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{QStringLiteral("filler"), QStringLiteral("kept.dat")}));

    // Has to precede the remount, since nothing can be deleted afterwards. It also frees the
    // space, so the next failure can only come from the read-only state.
    QFile::remove(dir.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(mount.remountReadOnly()) << mount.error().toStdString();
    EXPECT_FALSE(ReplaceKeptFile(path, kNew, &reason));
    EXPECT_EQ(reason, SystemErrorText(EROFS));
    EXPECT_EQ(readFile(path), kOld);
}
