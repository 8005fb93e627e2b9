// The files the program keeps (the profile, hotkeys.dat, graphdata.dat, a snapshot and its
// report) when they cannot be replaced: a write error, a folder in the file's place, a
// read-only file or file system, a full file system; a save killed at any moment; the save
// folder's leftovers; and the log's notice that settings are not saved.

#include "LogDownloader.h"
#include "SnapshotSaver.h"
#include "WorkbenchTestSupport.h"

#include "chart/GraphPrefs.h"
#include "framework/core/AppServices.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "link/NfcDevice.h"
#include "tests/support/FailingFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WriterGate.h"
#include "workbench/MirvaneMainDlg.h"
#include "workbench/Shortcuts.h"
#include "workbench/snapshot/Snapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using mirvane_test::readFile;
using mirvane_test::writeFile;

// One file the program keeps, saved through the program's own function.
struct KeptFileCase {
    const char* name;
    QString file;                             // within the data folder
    std::function<bool(uint32_t version)> save;
    bool keptReadOnly = false;                // the program keeps it read-only and replaces it anyway
};

// The data folder the saves write to: g_strDataFolder, its profile, its "save" folder, a
// chart preferences store that reads it afresh.
void UseDataFolder(const QString& folder)
{
    g_strDataFolder = folder;
    SetAppProfilePath(folder + QStringLiteral("/Mirvane.ini"));
    QDir().mkpath(folder + QStringLiteral("/save"));
    g_GraphPrefs.Reset();
    g_userHotkeys.clear();
}

// The profile's save: forty keys the first time, then the version.
bool SaveProfile(uint32_t version)
{
    bool written = true;
    for (int i = 0; version == 0 && i < 40; ++i)
        written &= WriteProfileString(QStringLiteral("Kept"), QStringLiteral("Key%1").arg(i), QStringLiteral("value %1").arg(i));
    return written && WriteProfileInt(QStringLiteral("Kept"), QStringLiteral("Version"), int(version));
}

QList<KeptFileCase> KeptFiles()
{
    const QString name = snapshot_saver::kName;
    return {
        {"the profile", QStringLiteral("Mirvane.ini"), SaveProfile},
        // As the program writes it: the writes are taken, the flush tells whether they are on
        // the disk.
        {"the profile written behind", QStringLiteral("Mirvane.ini"), [](uint32_t version) {
             AppProfile().setWriteBehind(true);
             const bool taken = SaveProfile(version);
             const bool written = AppProfile().flush();
             AppProfile().setWriteBehind(false);
             return taken && written;
         }},
        {"hotkeys.dat", QStringLiteral("hotkeys.dat"), [](uint32_t version) {
             g_userHotkeys = snapshot_saver::Hotkeys(version);
             return SaveHotkeys() == TRUE;
         }},
        {"graphdata.dat", QStringLiteral("graphdata.dat"), [](uint32_t version) {
             for (int type = 1; type <= 8; ++type)
                 GetGraphPref(type)->ScalerNXDigits = int(version);
             return SaveGraphPref(1);
         }},
        {"the snapshot", QStringLiteral("save/") + name + QStringLiteral(".mvs"), [name](uint32_t version) {
             DEVICE_SNAPSHOT snapshot;
             snapshot.serial = QString::number(1000 + version);
             return SaveSnapshotFile(SnapshotFilePath(g_strDataFolder, name), snapshot) == SnapshotError::None;
         }},
        {"the snapshot's report", QStringLiteral("save/") + name + QStringLiteral(".txt"), [name](uint32_t version) {
             const QString serial = QString::number(1000 + version);
             return WriteSnapshotReport(SnapshotReportPath(g_strDataFolder, name), snapshot_saver::FirstText(serial),
                                        snapshot_saver::SecondText(serial), version);
         }, true},
    };
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The way a replace is made to fail, after the old file is there; undo makes the folder
// usable again.
struct FailureCase {
    const char* what;
    std::function<bool(const QString& path, const std::function<bool()>& save)> failingSave;
    bool refusedToRoot = false;   // root writes where the mode says no
    bool takesReadOnlyFile = true;
    bool folderInPlace = false;   // the old file is gone and a folder has its name
};

bool SaveWithFolderInPlace(const QString& path, const std::function<bool()>& save)
{
    QFile::remove(path);
    QDir().mkdir(path);
    const bool saved = save();
    EXPECT_TRUE(QFileInfo(path).isDir());
    QDir(path).removeRecursively();
    return saved;
}

// Saves version 0, then version 1 under the failure: the save says it failed, the old bytes
// stay and no temporary file is left.
void ExpectOldFileKept(const KeptFileCase& kept, const QString& folder,
                       const std::function<bool(const QString&, const std::function<bool()>&)>& failingSave,
                       bool folderInPlace = false)
{
    const QString path = folder + QLatin1Char('/') + kept.file;
    ASSERT_TRUE(kept.save(0));
    const QByteArray old = readFile(path);
    ASSERT_FALSE(old.isEmpty());
    const QString fileFolder = QFileInfo(path).absolutePath();
    const QStringList before = FilesIn(fileFolder);
    EXPECT_FALSE(failingSave(path, [&]() { return kept.save(1); })) << "the caller is told";
    QStringList expected = before;
    if (folderInPlace)
        expected.removeAll(QFileInfo(path).fileName());
    else
        EXPECT_EQ(readFile(path), old);
    QStringList after = FilesIn(fileFolder);
    after.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(after, expected) << "no temporary file is left";
}

} // namespace

// ---- Failures any machine can make ------------------------------------------------------------

TEST(KeptFiles, AFileThatCannotBeReplacedKeepsItsOldBytesAndTheCallerIsTold)
{
    const FailureCase failures[] = {
        {"a write the disk refuses part-way", [](const QString&, const std::function<bool()>& save) {
             bool saved = true;
             mirvane_test::WithFileSizeLimit(16, [&]() { saved = save(); });
             return saved;
         }},
        {"a folder in the file's place", SaveWithFolderInPlace, false, true, true},
        {"a read-only file", [](const QString& path, const std::function<bool()>& save) {
             QFile::setPermissions(path, QFileDevice::ReadOwner);
             const bool saved = save();
             QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
             return saved;
         }, true, false},
        {"a read-only folder", [](const QString& path, const std::function<bool()>& save) {
             const QString folder = QFileInfo(path).absolutePath();
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
             const bool saved = save();
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
             return saved;
         }, true},
    };
    for (const FailureCase& failure : failures) {
        if (failure.refusedToRoot && ::geteuid() == 0)
            continue;   // for root, the private mount namespace case makes read-only file systems
        for (const KeptFileCase& kept : KeptFiles()) {
            if (kept.keptReadOnly && !failure.takesReadOnlyFile)
                continue;
            SCOPED_TRACE(std::string(kept.name) + ", " + failure.what);
            TemporaryDataFolder folder;
            UseDataFolder(folder.dir.path());
            ExpectOldFileKept(kept, folder.dir.path(), failure.failingSave, failure.folderInPlace);
        }
    }
    g_GraphPrefs.Reset();
    g_userHotkeys.clear();
}

// ---- Full and read-only file systems ----------------------------------------------------------------

TEST(KeptFiles, OnAFullOrReadOnlyFileSystemEveryKeptFileKeepsItsOldBytes)
{
    mirvane_test::RunInnerCasesInPrivateMounts(QStringLiteral("KeptFilesInPrivateMounts.*"));
}

TEST(KeptFilesInPrivateMounts, FullAndReadOnly)
{
    if (!mirvane_test::InPrivateMountNamespace())
        GTEST_SKIP() << "runs inside the mount namespace that KeptFiles.OnAFullOrReadOnlyFileSystem... makes";
    TemporaryDataFolder folder;
    int round = 0;
    const auto onItsOwnFileSystem = [&](const KeptFileCase& kept, const char* what, bool readOnly) {
        SCOPED_TRACE(std::string(kept.name) + ", " + what);
        const QString data = folder.dir.filePath(QString::number(++round));
        ASSERT_TRUE(QDir().mkpath(data));
        mirvane_test::TmpfsMount mount;
        if (!mount.mount(data, 512 * 1024))
            GTEST_SKIP() << "tmpfs not mounted: " << mount.error().toStdString();
        UseDataFolder(data);
        ExpectOldFileKept(kept, data, [&](const QString&, const std::function<bool()>& save) {
            if (readOnly)
                EXPECT_TRUE(mount.remountReadOnly()) << mount.error().toStdString();
            else
                EXPECT_TRUE(mirvane_test::FillFileSystem(data));
            return save();
        });
        SetAppProfilePath(QString());
        g_strDataFolder.clear();
    };
    for (const KeptFileCase& kept : KeptFiles()) {
        onItsOwnFileSystem(kept, "a full file system", false);
        onItsOwnFileSystem(kept, "a read-only file system", true);
    }
    g_GraphPrefs.Reset();
    g_userHotkeys.clear();
}

// ---- Saves killed at any moment --------------------------------------------------------------------

TEST(KeptFiles, ASaveKilledAtAnyMomentLeavesWholeFilesAndAReportOnlyOfItsSnapshot)
{
    const QString helper = qEnvironmentVariable("MIRVANE_SNAPSHOT_SAVER");
    ASSERT_TRUE(QFileInfo(helper).isExecutable()) << helper.toStdString();
    TemporaryDataFolder folder;
    const QString data = folder.dir.path();
    UseDataFolder(data);
    const QString saveFolder = data + QStringLiteral("/save");
    const QString snapshotPath = SnapshotFilePath(data, snapshot_saver::kName);
    const QString reportPath = SnapshotReportPath(data, snapshot_saver::kName);
    // What each kill left, counted by outcome (MIRVANE_KILLS sets how many kills).
    int reportOfItsSnapshot = 0;
    int reportOfTheOneBefore = 0;
    int noReport = 0;
    int leftovers = 0;
    const int kills = qEnvironmentVariableIsSet("MIRVANE_KILLS") ? qEnvironmentVariableIntValue("MIRVANE_KILLS") : 30;
    uint32_t next = 1;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QProcess saver;
        saver.start(helper, {data, QString::number(next)});
        ASSERT_TRUE(saver.waitForStarted(-1));
        // A whole round is on the disk before the kill: every file has a version to keep.
        const int rounds = 1 + QRandomGenerator::global()->bounded(3);
        for (int seen = 0; seen < rounds;) {
            ASSERT_TRUE(saver.waitForReadyRead(-1)) << saver.readAllStandardError().toStdString();
            while (saver.canReadLine())
                seen += saver.readLine().startsWith("saved ") ? 1 : 0;
        }
        // Where in its next round the kill lands is left to chance; whatever the moment, the
        // files below must be whole.
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(4000)));
        saver.kill();
        ASSERT_TRUE(saver.waitForFinished(-1));
        next += 1000;

        // The program's start removes the writers' leftovers in its folder and the save folder.
        for (const QString& place : {data, saveFolder}) {
            for (const QString& name : FilesIn(place))
                leftovers += IsKeptFileTemporaryName(name) ? 1 : 0;
        }
        RemoveLeftoverTempFiles(data, {});
        EXPECT_EQ(ListSnapshots(data), QStringList{snapshot_saver::kName}) << "no temporary file is listed";
        for (const QString& place : {data, saveFolder}) {
            for (const QString& name : FilesIn(place))
                EXPECT_FALSE(IsKeptFileTemporaryName(name)) << name.toStdString() << " is left at the start";
        }
        DEVICE_SNAPSHOT snapshot;
        ASSERT_EQ(LoadSnapshotFile(snapshotPath, snapshot), SnapshotError::None);
        switch (ReportMatch(snapshotPath, reportPath)) {
        case ReportMatching::Same:
            ++reportOfItsSnapshot;
            EXPECT_EQ(readFile(reportPath), ReportBytes(snapshot_saver::FirstText(snapshot.serial),
                                                        snapshot_saver::SecondText(snapshot.serial), snapshot.checksum));
            break;
        case ReportMatching::Other:
            ++reportOfTheOneBefore;
            break;
        case ReportMatching::None:
            ++noReport;
            break;
        default:
            ADD_FAILURE() << "a report that names no snapshot";
        }
        // Whatever the kill left, the page makes the report the snapshot's own.
        const ReportRepair repair = RepairSnapshotReport(data, snapshot_saver::kName, SNAPSHOT_TEXT_CONTEXT{});
        EXPECT_NE(repair, ReportRepair::NotWritten);
        EXPECT_NE(repair, ReportRepair::NoSnapshot);
        EXPECT_EQ(ReportMatch(snapshotPath, reportPath), ReportMatching::Same);
        EXPECT_TRUE(LoadHotkeys());
        EXPECT_EQ(g_userHotkeys.size(), snapshot_saver::kHotkeys);
        SetAppProfilePath(data + QStringLiteral("/Mirvane.ini"));
        EXPECT_TRUE(AppProfile().contains(QStringLiteral("Kept"), QStringLiteral("Version")));
    }
    RecordProperty("kills", kills);
    RecordProperty("report of its snapshot", reportOfItsSnapshot);
    RecordProperty("report of the snapshot before, written anew", reportOfTheOneBefore);
    RecordProperty("no report, written anew", noReport);
    RecordProperty("leftover temporary files removed", leftovers);
    g_userHotkeys.clear();
}

// A log download killed at any moment: a file under the download's name is always the whole
// log; what a download that did not end wrote keeps the partial name and holds the start of
// its rows, from the header on; no later download empties a file of an earlier one, though
// all take their names in the same minute.
TEST(KeptFiles, ADownloadKilledAtAnyMomentLeavesNoFileThatLooksWholeAndEmptiesNoEarlierFile)
{
    const QString helper = qEnvironmentVariable("MIRVANE_LOG_DOWNLOADER");
    ASSERT_TRUE(QFileInfo(helper).isExecutable()) << helper.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString planned = dir.filePath(QStringLiteral("1001_17.12.26_20-40_L.csv"));
    const QByteArray whole = log_downloader::WholeFile();
    const QByteArray header = CMVLogDlg::CsvBytes(log_downloader::Source(0, false), 0, true);
    const QByteArray arrival = CMVLogDlg::CsvBytes(log_downloader::Source(log_downloader::kRecords, false), 0, true);
    int partials = 0;        // downloads that did not end: a partial file
    int partialRows = 0;
    int ended = 0;           // whole files under a download's name
    int nothing = 0;         // killed before the first page was written
    int leftovers = 0;       // temporary files of a replace killed part-way, removed
    const int kills = qEnvironmentVariableIsSet("MIRVANE_KILLS") ? qEnvironmentVariableIntValue("MIRVANE_KILLS") : 30;
    QMap<QString, QByteArray> kept;   // every file seen, as it was
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QProcess downloader;
        downloader.start(helper, {planned});
        ASSERT_TRUE(downloader.waitForStarted(-1));
        // The kill lands at a page chosen at random, somewhere in its write or after it, or in
        // the read's end.
        const int page = QRandomGenerator::global()->bounded(log_downloader::kRecords / log_downloader::kPerPage + 2);
        for (int seen = 0; seen < page;) {
            ASSERT_TRUE(downloader.waitForReadyRead(-1)) << downloader.readAllStandardError().toStdString();
            while (downloader.canReadLine()) {
                downloader.readLine();
                ++seen;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(2000)));
        downloader.kill();
        ASSERT_TRUE(downloader.waitForFinished(-1));

        // As the program's start does: a replace killed part-way leaves its temporary file.
        leftovers += RemoveLeftoverTempFiles(dir.path(), {});
        for (const QString& name : FilesIn(dir.path())) {
            const QString path = dir.filePath(name);
            const QByteArray bytes = readFile(path);
            if (name.endsWith(QStringLiteral(".csv"))) {
                EXPECT_EQ(bytes, whole) << name.toStdString() << " has a download's name but not the whole log";
            } else {
                ASSERT_TRUE(name.endsWith(QStringLiteral(".csv.part"))) << name.toStdString();
                // The rows as they came, or the whole sorted log of a read's end not yet named. A
                // kill cuts the write it lands in: the kernel stops copying at a page of its cache
                // (seen cut at 4096 and 8192 bytes) and leaves a file made a moment before it
                // empty, so the partial file may end in a cut row, or hold nothing at all; it is
                // never anything but the start of what the download wrote.
                EXPECT_TRUE(bytes == whole || arrival.startsWith(bytes))
                    << name.toStdString() << " is not the start of the download's rows";
            }
            // A file of an earlier download, whole or not, stays as it was.
            if (kept.contains(name)) {
                EXPECT_EQ(bytes, kept[name]) << name.toStdString() << " was changed by a later download";
            }
        }
        // This kill's outcome: the files that are new.
        QStringList fresh;
        for (const QString& name : FilesIn(dir.path())) {
            if (!kept.contains(name))
                fresh.append(name);
        }
        bool partial = false;
        for (const QString& name : fresh) {
            if (name.endsWith(QStringLiteral(".part"))) {
                partial = true;
                partialRows += std::max(0, int(readFile(dir.filePath(name)).count("\r\n")) - 1);
            }
        }
        if (partial)
            ++partials;
        else if (!fresh.isEmpty())
            ++ended;
        else
            ++nothing;
        for (const QString& name : FilesIn(dir.path()))
            kept[name] = readFile(dir.filePath(name));
    }
    RecordProperty("kills", kills);
    RecordProperty("last download left partial", partials);
    RecordProperty("rows in those partial files", partialRows);
    RecordProperty("last download ended whole", ended);
    RecordProperty("killed before its first row", nothing);
    RecordProperty("temporary files removed", leftovers);
    EXPECT_EQ(partials + ended + nothing, kills);
}

// ---- The save folder's listing -----------------------------------------------------------------------

TEST(KeptFiles, ListingTheSaveFolderRemovesTheProgramsLeftoversOnlyAndNoReport)
{
    TemporaryDataFolder folder;
    const QString data = folder.dir.path();
    UseDataFolder(data);
    DEVICE_SNAPSHOT snapshot;
    for (const char* name : {"kept", "replaced", "older", ".hidden", "site7"})
        ASSERT_EQ(SaveSnapshotFile(SnapshotFilePath(data, QString::fromLatin1(name)), snapshot), SnapshotError::None);
    uint32_t checksum = 0;
    ASSERT_TRUE(SnapshotFileChecksum(SnapshotFilePath(data, QStringLiteral("kept")), checksum));
    ASSERT_TRUE(WriteSnapshotReport(SnapshotReportPath(data, QStringLiteral("kept")), "a", "b", checksum));
    // A save killed after its snapshot: the report still names the one before.
    ASSERT_TRUE(WriteSnapshotReport(SnapshotReportPath(data, QStringLiteral("replaced")), "a", "b", checksum ^ 1));
    // A report of an earlier version of the program names no snapshot.
    writeFile(SnapshotReportPath(data, QStringLiteral("older")), "Diap\r\n\r\nCoefficients\r\n\r\n\r\n");
    const QString save = data + QStringLiteral("/save/");
    // The program's own leftovers ...
    writeFile(save + QStringLiteral(".kept.mvs.~mirvane.Ab12Cd"), "cut");
    writeFile(save + QStringLiteral("..hidden.mvs.~mirvane.000000"), "cut");
    writeFile(save + QStringLiteral(".kept.txt.~mirvane.Zz99zZ"), "cut");
    // ... and the technician's files, some shaped like an earlier version's temporary files.
    const QStringList users{QStringLiteral("notes.txt"), QStringLiteral("site7.mvs.backup"), QStringLiteral("site7.txt.backup"),
                            QStringLiteral("site7.mvs.202401"), QStringLiteral("site7.mvs.copy01")};
    for (const QString& name : users)
        writeFile(save + name, "the user's own file");

    EXPECT_EQ(ListSnapshots(data), (QStringList{QStringLiteral(".hidden"), QStringLiteral("kept"), QStringLiteral("older"),
                                                QStringLiteral("replaced"), QStringLiteral("site7")}));
    QStringList expected{QStringLiteral(".hidden.mvs"), QStringLiteral("kept.mvs"), QStringLiteral("kept.txt"),
                         QStringLiteral("older.mvs"), QStringLiteral("older.txt"), QStringLiteral("replaced.mvs"),
                         QStringLiteral("replaced.txt"), QStringLiteral("site7.mvs")};
    expected += users;
    expected.sort();
    QStringList present = FilesIn(save);
    present.sort();
    EXPECT_EQ(present, expected);
    for (const QString& name : users)
        EXPECT_EQ(readFile(save + name), "the user's own file") << name.toStdString();
    const auto match = [&](const char* name) {
        return ReportMatch(SnapshotFilePath(data, QString::fromLatin1(name)), SnapshotReportPath(data, QString::fromLatin1(name)));
    };
    EXPECT_EQ(match("kept"), ReportMatching::Same);
    EXPECT_EQ(match("older"), ReportMatching::Unnamed);
    EXPECT_EQ(match("replaced"), ReportMatching::Other);
    EXPECT_EQ(match("site7"), ReportMatching::None);
}

TEST(KeptFiles, AReportMissingOrNotTheSnapshotsIsWrittenAnewFromTheSnapshotAndADamagedOnesIsLeft)
{
    TemporaryDataFolder folder;
    const QString data = folder.dir.path();
    UseDataFolder(data);
    const QString save = data + QStringLiteral("/save/");
    DEVICE_SNAPSHOT snapshot;
    snapshot.serial = QStringLiteral("7007");
    const SNAPSHOT_TEXT_CONTEXT context;
    RichText first;
    RichText second;
    ReportTexts(snapshot, context, first, second);
    struct Case {
        const char* name;
        std::function<void(const QString& mvs, const QString& txt, uint32_t checksum)> make;
        ReportMatching found;
        ReportRepair repair;
    };
    const Case cases[] = {
        {"own", [](const QString&, const QString& txt, uint32_t c) { WriteSnapshotReport(txt, "a", "b", c); },
         ReportMatching::Same, ReportRepair::Kept},
        {"missing", [](const QString&, const QString&, uint32_t) {}, ReportMatching::None, ReportRepair::Written},
        {"before", [](const QString&, const QString& txt, uint32_t c) { WriteSnapshotReport(txt, "a", "b", c ^ 1); },
         ReportMatching::Other, ReportRepair::Written},
        {"older", [](const QString&, const QString& txt, uint32_t) { writeFile(txt, "Diap\r\n\r\nCoefficients\r\n\r\n\r\n"); },
         ReportMatching::Unnamed, ReportRepair::Written},
        // A damaged snapshot whose report names the checksum it stores: neither is trusted.
        {"damaged",
         [](const QString& mvs, const QString& txt, uint32_t c) {
             WriteSnapshotReport(txt, "a", "b", c);
             QByteArray bytes = readFile(mvs);
             bytes[20] = char(bytes[20] ^ 0x40);
             QFile::remove(mvs);
             writeFile(mvs, bytes);
         },
         ReportMatching::Unknown, ReportRepair::NoSnapshot},
        // A report that cannot be written (a folder in its place): nothing changes.
        {"blocked", [](const QString&, const QString& txt, uint32_t) { QDir().mkpath(txt); }, ReportMatching::None,
         ReportRepair::NotWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString mvs = SnapshotFilePath(data, name);
        const QString txt = SnapshotReportPath(data, name);
        ASSERT_EQ(SaveSnapshotFile(mvs, snapshot), SnapshotError::None);
        uint32_t checksum = 0;
        ASSERT_TRUE(SnapshotFileChecksum(mvs, checksum));
        c.make(mvs, txt, checksum);
        const QByteArray before = QFileInfo(txt).isFile() ? readFile(txt) : QByteArray();
        ReportMatching found = ReportMatching::Same;
        QString reason;
        EXPECT_EQ(RepairSnapshotReport(data, name, context, &found, &reason), c.repair);
        EXPECT_EQ(found, c.found);
        switch (c.repair) {
        case ReportRepair::Written:
            EXPECT_EQ(readFile(txt), ReportBytes(PlainText(first), PlainText(second), checksum));
            EXPECT_EQ(ReportMatch(mvs, txt), ReportMatching::Same);
            break;
        case ReportRepair::NotWritten:
            EXPECT_EQ(reason, SystemErrorText(EISDIR));
            EXPECT_NE(ReportMatch(mvs, txt), ReportMatching::Same);
            break;
        default:
            EXPECT_EQ(readFile(txt), before);
            break;
        }
    }
    EXPECT_NE(ReportMatch(SnapshotFilePath(data, QStringLiteral("damaged")), SnapshotReportPath(data, QStringLiteral("damaged"))),
              ReportMatching::Same);
}

// ---- The notice in the log ---------------------------------------------------------------------------

namespace {

int Count(const QString& text, const QString& part)
{
    return int(text.count(part));
}

QString PaneText(MV_WND_ARRAY& set)
{
    set.logPane->FlushLines();
    return set.logPane->m_edit->toPlainText();
}

bool WaitUntil(const std::function<bool()>& done)
{
    return PumpEventsFor(30000, false, done, 10);
}

// The main window over two simulated readers, both shown.
struct TwoReaderWindow {
    TwoReaderWindow()
        : readers(2)
    {
        MainDlgOptions options;
        options.backend = readers.station;
        options.timings = WindowTestTimings();
        window = std::make_unique<CMirvaneMainDlg>(options);
        window->show();
        EXPECT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 2; }));
    }
    // The notice each reader's log shows, once.
    static QString Notice(const QString& ini, int error)
    {
        return LoadStr(13800)
            .replace(QStringLiteral("(%s)"), QStringLiteral("(") + SystemErrorText(error) + QLatin1Char(')'))
            .replace(QStringLiteral("%s"), QDir::toNativeSeparators(ini));
    }
    bool toldEveryReader(const QString& notice)
    {
        return WaitUntil([&]() {
            return Count(PaneText(window->Reader(0)), notice) == 1 && Count(PaneText(window->Reader(1)), notice) == 1;
        });
    }
    // After more failures: a line that passes the same way comes, the notice does not.
    void expectToldNoMore(const QString& notice)
    {
        const QString marker = QStringLiteral("after the last failure");
        QMetaObject::invokeMethod(window.get(), [&]() { window->Reader(0).pDevice->AddLogLine(marker, CNFC_Device::LogPlain); },
                                  Qt::QueuedConnection);
        ASSERT_TRUE(WaitUntil([&]() { return PaneText(window->Reader(0)).contains(marker); }));
        EXPECT_EQ(Count(PaneText(window->Reader(0)), notice), 1);
    }

    SimulatedReaders readers;   // before the window, which it outlives
    std::unique_ptr<CMirvaneMainDlg> window;
};

} // namespace

TEST(KeptFiles, AProfileThatCannotBeWrittenSaysSoOnceInEveryReadersLog)
{
    TemporaryDataFolder folder;
    const QString ini = folder.dir.filePath(QStringLiteral("Mirvane.ini"));
    TwoReaderWindow shown;
    CMirvaneMainDlg* window = shown.window.get();
    ASSERT_EQ(window->ReaderCount(), 2);

    ASSERT_TRUE(QDir().mkdir(ini));   // a folder where the profile should be
    EXPECT_FALSE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), 1));
    EXPECT_FALSE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), 2));
    const QString notice = TwoReaderWindow::Notice(ini, EISDIR);
    ASSERT_TRUE(shown.toldEveryReader(notice)) << PaneText(window->Reader(0)).toStdString();

    // More failures say nothing more.
    EXPECT_FALSE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), 3));
    shown.expectToldNoMore(notice);

    // A reader that comes later is told too.
    auto dock = shown.readers.station->plugDock();
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 3 && Count(PaneText(window->Reader(2)), notice) == 1; }));
    EXPECT_EQ(Count(PaneText(window->Reader(1)), notice), 1);
    shown.window.reset();
    QDir(ini).removeRecursively();
}

TEST(KeptFiles, AProfileWrittenBehindWhoseReplaceFailsSaysSoOnceInEveryReadersLog)
{
    TemporaryDataFolder folder;
    const QString ini = folder.dir.filePath(QStringLiteral("Mirvane.ini"));
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), 0));
    TwoReaderWindow shown;
    ASSERT_EQ(shown.window->ReaderCount(), 2);

    // The file is still a file when the write is taken; a folder takes its place before the
    // writer replaces it, so that the failure is the writer's own.
    AppProfile().setReplaceHook([&]() {
        if (QFileInfo(ini).isFile()) {
            QFile::remove(ini);
            QDir().mkdir(ini);
        }
    });
    AppProfile().setWriteBehind(true);
    EXPECT_TRUE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), 1));
    EXPECT_FALSE(AppProfile().flush());
    const QString notice = TwoReaderWindow::Notice(ini, EISDIR);
    ASSERT_TRUE(shown.toldEveryReader(notice)) << PaneText(shown.window->Reader(0)).toStdString();
    EXPECT_EQ(GetProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), -1), -1) << "nothing to read in a folder";

    // A later failure, refused at once now that the folder is there, says nothing more.
    EXPECT_FALSE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("Kept"), 2));
    shown.expectToldNoMore(notice);
    shown.window.reset();
    AppProfile().setWriteBehind(false);
    AppProfile().setReplaceHook(nullptr);
    QDir(ini).removeRecursively();
}
