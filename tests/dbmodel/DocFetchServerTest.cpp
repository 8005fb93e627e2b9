// Fetching stored content into local copies, and the auxiliary programs of "sysapps".

#include "DocServerTest.h"

#include "dbmodel/DesignDocs.h"
#include "dbmodel/Documents.h"
#include "framework/core/Crc32.h"
#include "tests/support/SyncTrace.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Adds four production documents to the prepared server and fetches them as a user would: load the
// record, then export its content to the view folder. An export leaves the copy in a folder for
// that table and Id, and a marker file naming the copy. The tests change the marker, the clock,
// the names or the folders between two fetches and look at the path, the bytes and the number of
// SELECTs.
class DbmodelDocFetchTest : public DocServerTest {
protected:
    void SetUp() override
    {
        DocServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Document 30 refers to 12 through nRefId, so its own name and content must not appear in
        // the copy: fetching 30 gives a.txt with 'twelve'. Documents 40 and 41 differ in content
        // but share a file name.
        exec(QStringLiteral("INSERT INTO rm_documents (Id,Name,FileName,nRefId,data) VALUES "
                            "(12,'base','a.txt',NULL,'twelve'),(30,'ref','b.txt',12,'thirty'),"
                            "(40,'x','same.txt',NULL,'forty'),(41,'y','same.txt',NULL,'forty-one')"));
    }

    // Uses a new record each time, so anything reused comes from the cache or the disk and not
    // from the object. A failed load returns a text that cannot be mistaken for the empty path of
    // a failed export.
    QString fetch(uint32_t id)
    {
        RM_DOCUMENT document;
        if (!document.Load(id, false))
            return QStringLiteral("<not loaded>");
        return document.ExportToFile(true, false);
    }
};

TEST_F(DbmodelDocFetchTest, AViewCopyIsReusedWhileItsMarkerIsFresh)
{
    const QString path = fetch(30);
    EXPECT_EQ(path, DocCopyFolder(true, QStringLiteral("rm_documents"), 30) + QStringLiteral("/a.txt"));
    EXPECT_EQ(FileBytes(path), QByteArray("twelve"));
    const QString marker = DocMarkerPath(QStringLiteral("rm_documents"), 30);
    // The marker holds nothing but the full path of the copy, in UTF-8.
    EXPECT_EQ(FileBytes(marker), path.toUtf8());

    long mark = selectMark();
    EXPECT_EQ(fetch(30), path);
    // Zero covers both halves of the fetch: the record comes from the cache and the content from
    // the copy already on disk.
    EXPECT_EQ(selectsSince(mark), 0);

    // An hour later the marker is stale; a deleted marker is gone at once.
    SetNow(QFileInfo(marker).lastModified().toSecsSinceEpoch() + 3600);
    mark = selectMark();
    EXPECT_EQ(fetch(30), path);
    EXPECT_EQ(selectsSince(mark), 1);
    SetNow(0);
    ASSERT_TRUE(QFile::remove(marker));
    mark = selectMark();
    EXPECT_EQ(fetch(30), path);
    EXPECT_EQ(selectsSince(mark), 1);
}

// A marker is only a text file, so the path in it may be used only after it has been checked. With
// each marker below the fetch must ignore the target and make the regular copy.
TEST_F(DbmodelDocFetchTest, AMarkerIsTakenOnlyForAnExistingCopyInsideTheViewFolder)
{
    QTemporaryDir elsewhere;
    const QString planted = elsewhere.filePath(QStringLiteral("run.desktop"));
    ASSERT_TRUE(WriteFile(planted, "[Desktop Entry]"));
    const QString marker = DocMarkerPath(QStringLiteral("rm_documents"), 12);
    const QString inside = m_view.filePath(QStringLiteral("gone.txt"));
    // The three targets are an existing file elsewhere, a missing file inside, and a path that
    // leaves through "..". With a view folder /tmp/v the last is /tmp/v/../vx/evil: it starts with
    // the folder's text both as written and, as /tmp/vx/evil, when resolved, so comparing prefixes
    // without a separator would accept it.
    for (const QString& target : {planted, inside, m_view.path() + QStringLiteral("/../") + QFileInfo(m_view.path()).fileName()
                                                     + QStringLiteral("x/evil")}) {
        // Written anew on each round, because the fetch before it has put its own marker in this
        // place.
        ASSERT_TRUE(WriteFile(marker, target.toUtf8()));
        const QString path = fetch(12);
        EXPECT_EQ(path, DocCopyFolder(true, QStringLiteral("rm_documents"), 12) + QStringLiteral("/a.txt")) << target.toStdString();
        EXPECT_EQ(FileBytes(path), QByteArray("twelve"));
    }
}

TEST_F(DbmodelDocFetchTest, StoredFileNamesStayOneComponentInsideTheFolder)
{
    struct Case {
        const char* fileName;   // SQL literal
        const char* local;      // the local name, "" when the fetch must fail
    };
    // Only the part after the last slash or backslash is kept, and the characters ? * : are
    // dropped from it. The doubled backslashes pass through C++ and then SQL, so the stored name
    // is c:\d\e.pdf. Names that leave nothing, "." or ".." give no local file.
    const Case cases[] = {
        {"'../x'", "x"}, {"'a/b'", "b"}, {"'c:\\\\d\\\\e.pdf'", "e.pdf"}, {"'..'", ""}, {"'.'", ""},
        {"'dir/..'", ""}, {"''", ""}, {"NULL", ""}, {"'we?ird*:name.txt'", "weirdname.txt"},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        // The name goes in as a finished SQL literal with its own quotes, which lets the NULL row
        // store a real NULL and not the word.
        exec(QStringLiteral("INSERT INTO rm_documents (Id,Name,FileName,data) VALUES (%1,'n',%2,'z')").arg(id).arg(QString::fromUtf8(c.fileName)));
        const QString path = fetch(id);
        const QString folder = DocCopyFolder(true, QStringLiteral("rm_documents"), id);
        if (*c.local) {
            EXPECT_EQ(path, folder + QLatin1Char('/') + QString::fromUtf8(c.local)) << c.fileName;
            EXPECT_EQ(FileBytes(path), QByteArray("z")) << c.fileName;
        } else {
            EXPECT_TRUE(path.isEmpty()) << c.fileName;
        }
        ++id;
    }
    // The view folder holds only the documents' own folders and markers.
    for (const QString& entry : QDir(m_view.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry.startsWith(QStringLiteral("rm_documents-"))) << entry.toStdString();
}

TEST_F(DbmodelDocFetchTest, DocumentsWithOneFileNameKeepTheirOwnCopies)
{
    const QString first = fetch(40);
    const QString second = fetch(41);
    EXPECT_NE(first, second);
    EXPECT_EQ(FileBytes(first), QByteArray("forty"));
    EXPECT_EQ(FileBytes(second), QByteArray("forty-one"));
    // Fetching 41 in between must not have replaced the copy of 40 or its path.
    EXPECT_EQ(fetch(40), first);
    EXPECT_EQ(FileBytes(first), QByteArray("forty"));

    // A design document with the same Id as a production one keeps its own copy too.
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,FileName,Status,BaseId,Content) VALUES "
                        "(40,2,'same.txt',0,4294967295,'design')"));
    KD_Document design;
    ASSERT_TRUE(design.Load(40, false));
    const QString designCopy = design.ExportToFile(true, true);
    EXPECT_NE(designCopy, first);
    EXPECT_EQ(FileBytes(designCopy), QByteArray("design"));
    // isWritable alone is not enough: for the superuser it reports true even on a read-only file,
    // so the owner's write bit is asked for as well.
    EXPECT_FALSE(QFileInfo(designCopy).isWritable() && QFileInfo(designCopy).permission(QFileDevice::WriteOwner));
}

// Two documents with the same stored name, and then the first one again, are exported in quick
// succession. A local name built from the second alone would come out the same for all three.
TEST_F(DbmodelDocFetchTest, UniqueNamesDifferWithinOneSecond)
{
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,FileName,Status,BaseId,Content) VALUES "
                        "(7,1,'plan.pdf',0,4294967295,'p1'),(8,1,'plan.pdf',0,4294967295,'p2')"));
    KD_Document first;
    KD_Document second;
    ASSERT_TRUE(first.Load(7, false));
    ASSERT_TRUE(second.Load(8, false));
    const QString a = first.ExportToFile(true, false);
    const QString b = second.ExportToFile(true, false);
    const QString c = first.ExportToFile(true, false);
    EXPECT_TRUE(first.m_localFileName.endsWith(QStringLiteral(".pdf")));
    EXPECT_NE(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    EXPECT_NE(QFileInfo(a).fileName(), QFileInfo(c).fileName());
    // m_localFileName follows the latest export, so after the third one it names c and no longer
    // a.
    EXPECT_EQ(QFileInfo(c).fileName(), first.m_localFileName);
    EXPECT_EQ(FileBytes(b), QByteArray("p2"));
}

TEST_F(DbmodelDocFetchTest, ACopyThatCannotBeMadeLeavesNoFile)
{
    // The document's own folder is taken by a file: the copy cannot be created.
    const QString folder = DocCopyFolder(true, QStringLiteral("rm_documents"), 40);
    // A plain file where the folder should be keeps the folder from being created. The fetch must
    // report this and leave the obstacle as it is.
    ASSERT_TRUE(WriteFile(folder, "in the way"));
    EXPECT_TRUE(fetch(40).isEmpty());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Ошибка создания файла")});
    EXPECT_EQ(FileBytes(folder), QByteArray("in the way"));
    // A marker written before the copy exists would name a file that was never made.
    EXPECT_FALSE(QFileInfo::exists(DocMarkerPath(QStringLiteral("rm_documents"), 40)));

    // An old copy that cannot be deleted (a folder with content in its place).
    messages().clear();
    const QString blocked = DocCopyFolder(true, QStringLiteral("rm_documents"), 41) + QStringLiteral("/same.txt");
    // The inner folder matters: an empty folder could still be removed, one with content cannot be
    // deleted in a single step.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inner")));
    EXPECT_TRUE(fetch(41).isEmpty());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Ошибка удаления временного файла. Возможно он уже открыт")});
}

// ---- sysapps ----------------------------------------------------------------------------------

TEST_F(DbmodelDocFetchTest, AnAuxiliaryProgramIsOutdatedWhenItsChecksumDiffers)
{
    // The usual CRC-32 of these nine digits is CBF43926. CalcRaw gives a different number, and
    // that raw form is what the sysapps rows are compared with.
    EXPECT_EQ(g_crc32.CalcRaw(QByteArray("123456789")), 0x2DFD2D88u);
    exec(QStringLiteral("INSERT INTO sysapps VALUES ('Equal',%1,'x'),('Other',1,'x'),('Missing',5,'x'),('NoCrc',NULL,'x'),"
                        "('O''Brien',%1,'x')")
             .arg(0x2DFD2D88u));
    // "Missing" gets no local file on purpose, and the doubled quote of the SQL literal is a
    // single one in the file name.
    for (const char* name : {"Equal", "Other", "NoCrc", "O'Brien"})
        ASSERT_TRUE(WriteFile(GetSysAppPath(QString::fromUtf8(name), QString(), QStringLiteral("exe")), "123456789"));
    struct Case {
        const char* name;
        bool outdated;
    };
    // A program is outdated when its row has a checksum and the local file is absent or has a
    // different one. A NULL checksum or no row at all gives nothing to compare, so the answer is
    // false. O'Brien also needs its name quoted in the query.
    for (const Case& c : {Case{"Equal", false}, Case{"Other", true}, Case{"Missing", true}, Case{"NoCrc", false},
                          Case{"Absent", false}, Case{"O'Brien", false}})
        EXPECT_EQ(IsSysAppOutdated(QString::fromUtf8(c.name), QString(), QStringLiteral("exe")), c.outdated) << c.name;
    EXPECT_EQ(GetSysAppPath(QStringLiteral("P"), QStringLiteral("sub"), QStringLiteral("exe")), m_data.path() + QStringLiteral("/sub/P.exe"));
}

TEST_F(DbmodelDocFetchTest, ADownloadReplacesTheFileAndEndsNoProcess)
{
    exec(QStringLiteral("INSERT INTO sysapps VALUES ('sleep',0,'new bytes')"));
    const QString path = GetSysAppPath(QStringLiteral("sleep"), QString(), QStringLiteral("exe"));
    ASSERT_TRUE(WriteFile(path, "old"));
    QProcess sleeper;
    // This process has the same name as the program being downloaded, so replacing sleep.exe must
    // not go looking for running programs by that name.
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted());

    EXPECT_TRUE(DownloadSysApp(QStringLiteral("sleep"), QString(), QStringLiteral("exe")));
    EXPECT_EQ(FileBytes(path), QByteArray("new bytes"));
    // The new file gives other users no access and carries none of the tested execute bits.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOwner
                                               | QFileDevice::ExeUser | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_EQ(sleeper.state(), QProcess::Running);
    // Hidden files are listed too, so a temporary file left over from the replacement would show
    // up here.
    EXPECT_EQ(QDir(m_data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("sleep.exe")});
    EXPECT_FALSE(DownloadSysApp(QStringLiteral("absent"), QString(), QStringLiteral("exe")));
    // The process would run for thirty seconds. It is ended and waited for before the QProcess
    // object goes out of scope.
    sleeper.kill();
    sleeper.waitForFinished();
}

TEST_F(DbmodelDocFetchTest, ADownloadGoesThroughTheKeptFileReplaceAndFailsWhenTheFolderIsNotSynced)
{
    exec(QStringLiteral("INSERT INTO sysapps VALUES ('tool',0,'new bytes')"));
    const QString path = GetSysAppPath(QStringLiteral("tool"), QString(), QStringLiteral("exe"));
    ASSERT_TRUE(WriteFile(path, "old"));
    {
        // The inner block ends this trace before the failing one below is set up.
        mirvane_test::SyncTrace trace;
        EXPECT_TRUE(DownloadSysApp(QStringLiteral("tool"), QString(), QStringLiteral("exe")));
        EXPECT_EQ(FileBytes(path), QByteArray("new bytes"));
        // The bytes reach the disk before the rename, the folder's new name after it.
        const QList<mirvane_test::SyncCall> calls = trace.taken();
        // Stops the test on a wrong number, since the next lines index into the list.
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(calls[0].what, KeptFileSync::File);
        EXPECT_EQ(calls[1].what, KeptFileSync::Folder);
        EXPECT_EQ(calls[1].path, QFileInfo(path).canonicalPath());
    }
    // From here syncing reports EIO, and the download must pass that on as a failure even though
    // the same call succeeded a moment ago.
    mirvane_test::SyncTrace failing(EIO);
    EXPECT_FALSE(DownloadSysApp(QStringLiteral("tool"), QString(), QStringLiteral("exe")));
}

} // namespace
