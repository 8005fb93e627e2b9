// The save-and-restore page against a simulated detector: what a save reads, the name loop,
// a failing read, the files' modes and content, and what a restore sends and leaves alone.

#include "tests/workbench/PagesTestSupport.h"

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "link/CommandCatalogue.h"
#include "workbench/pages/SavePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextEdit>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

using namespace pagestest;

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
}

QString SnapshotPath(const char* name)
{
    return SnapshotFilePath(g_strDataFolder, QString::fromUtf8(name));
}

// Every widget below the window with its effective state, by the page it lies on.
std::map<const QWidget*, bool> EnabledStates(const QWidget& window)
{
    std::map<const QWidget*, bool> states;
    for (const QWidget* widget : window.findChildren<QWidget*>())
        states[widget] = widget->isEnabled();
    return states;
}

// The widgets whose state differs from `before`, named by class, id and text.
QStringList Changed(const std::map<const QWidget*, bool>& before, const QWidget& window)
{
    QStringList changed;
    const auto now = EnabledStates(window);
    for (const auto& [widget, enabled] : now) {
        const auto was = before.find(widget);
        if (was == before.end() || was->second != enabled) {
            changed << QStringLiteral("%1 %2 \"%3\" %4").arg(QString::fromLatin1(widget->metaObject()->className()))
                           .arg(GetDlgCtrlID(widget)).arg(GetWidgetText(widget))
                           .arg(was == before.end() ? QStringLiteral("new") : enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        }
    }
    if (now.size() != before.size())
        changed << QStringLiteral("%1 widgets, were %2").arg(now.size()).arg(before.size());
    return changed;
}

// The shown widgets below the window that take input.
QStringList ShownAndEnabled(const QWidget& window)
{
    QStringList found;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->isEnabled())
            found << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + GetWidgetText(widget);
    }
    return found;
}

// Opens the named pipe for writing and closes it again, which lets a reader that waits in its
// open go on (it reads an empty file). Tries while a reader may still come (`waiting`).
void LetPipeGo(const QByteArray& pipe, const std::function<bool()>& waiting)
{
    for (;;) {
        const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != ENXIO || !waiting())
            return;
        std::this_thread::yield();
    }
}

class SavePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChartDialogHooks hooks;
        hooks.run = [this](QDialog& dialog) -> int {
            auto* input = dynamic_cast<CInputNameDlg*>(&dialog);
            EXPECT_NE(input, nullptr);
            prefilled.append(input ? input->NameEdit()->text() : QString());
            if (!input || names.empty())
                return int(IDCANCEL);
            const QString name = names.front();
            names.pop_front();
            if (name.isNull()) {
                input->OnCancel();
                return input->result();
            }
            if (beforeAccept)
                beforeAccept();
            input->NameEdit()->setText(name);
            input->OnOK();
            return input->result();
        };
        SetChartDialogHooks(hooks);
    }
    void TearDown() override
    {
        window.reset();
        SetChartDialogHooks({});
    }

    void Open(int docks = 1)
    {
        readers = std::make_unique<SimulatedReaders>(docks);
        Reopen();
    }
    // A new window over the same docks: a fresh session that has read nothing but the
    // device information.
    void Reopen()
    {
        window.reset();
        window = MakeWindow(*readers);
        const int docks = int(readers->docks.size());
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, docks); }));
        ASSERT_TRUE(FirstReadsOver(*window));
        page = static_cast<CMVSaveDlg*>(window->Reader(0).Page(MVP_SAVE));
        session = window->Reader(0).pDevice;
        session->SetManufacturerMode(false);
        // The page lists its folder when it shows, as the technician sees it.
        ShownAndListed(page);
        Idle();
    }
    bool TypesRead() const
    {
        auto lock = session->LockState();
        return session->State().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
    }
    QString LogPane() const { return window->Reader(0).logPane->m_edit->toPlainText(); }
    // The page shown anew (hidden first, when it shows) has listed its folder and mended its
    // reports; the log pane shows what it said. No other page is shown: their activation
    // reads.
    void ShownAndListed(CMVSaveDlg* shown)
    {
        shown->hide();
        window->ShowPage(MVP_SAVE, false);
        ASSERT_TRUE(WaitUntil([&]() { return shown->isVisible() && !shown->IsScanning() && PendingMessages() == 0; }));
    }
    bool Listed() const
    {
        return WaitUntil([&]() { return !page->IsScanning() && PendingMessages() == 0; });
    }
    void Idle() { ASSERT_TRUE(WaitForRest(*window)); }
    // The codes the detector received since `from`, reads of the device info and settings
    // that the window posts on its own left in.
    std::vector<uint16_t> CodesSince(size_t from) const
    {
        std::vector<uint16_t> codes;
        const auto requests = readers->detectors[0]->requests();
        for (size_t i = from; i < requests.size(); ++i)
            codes.push_back(requests[i].code);
        return codes;
    }
    size_t RequestCount() const { return readers->detectors[0]->requests().size(); }
    void Save(uint8_t kind, std::initializer_list<const char*> typed)
    {
        for (const char* t : typed)
            names.push_back(t ? QString::fromUtf8(t) : QString());
        page->SaveSnapshot(kind);
        Idle();
    }
    int RowOf(int part) const
    {
        for (int i = 0; i < page->RestoreList().size(); ++i) {
            if (page->RestoreList()[i].id == part)
                return i;
        }
        return -1;
    }
    void SelectOnly(std::initializer_list<int> parts)
    {
        for (RESTORE_TYPE& row : page->RestoreList())
            row.selected = std::find(parts.begin(), parts.end(), row.id) != parts.end() ? 1 : 0;
    }
    // Rewrites the focused snapshot with the changes and opens it again.
    void EditSnapshot(const char* name, const std::function<void(DEVICE_SNAPSHOT&)>& change)
    {
        DEVICE_SNAPSHOT s;
        ASSERT_EQ(LoadSnapshotFile(SnapshotPath(name), s), SnapshotError::None);
        change(s);
        ASSERT_EQ(SaveSnapshotFile(SnapshotPath(name), s), SnapshotError::None);
        page->OpenFocusedSnapshot();
        ASSERT_TRUE(page->Snapshot().loaded);
    }
    int Asked(unsigned id) const { return int(folder.asked.count(LoadStr(id))); }
    // A fresh session that has read nothing beyond the device information, with the snapshot
    // it saved chosen for its thresholds, and one "Да" ready.
    void SavedThresholdsToRestore()
    {
        Open();
        Save(0, {"types"});
        Reopen();
        SelectOnly({RP_THRESHOLDS});
        folder.answers = {IDYES};
        folder.asked.clear();
    }
    // Restores only these parts, answering every question "Да"; the codes sent.
    std::vector<uint16_t> RestoreOnly(std::initializer_list<int> parts)
    {
        SelectOnly(parts);
        folder.answers = {IDYES, IDYES, IDYES};
        const size_t from = RequestCount();
        page->OnRestoreSelected();
        Idle();
        return CodesSince(from);
    }
    // Saves over the snapshot "keep" with the fault made once the name is accepted: the
    // message is shown once, the old file stays byte for byte, no temporary file is left
    // and the window is usable again.
    void ExpectAFailedSaveKeepsTheOldFile(const std::function<void()>& fault, const QString& said)
    {
        Open();
        Save(0, {"keep"});
        const QByteArray before = FileBytes(SnapshotPath("keep"));
        ASSERT_FALSE(before.isEmpty());
        folder.answers = {IDYES};
        folder.asked.clear();
        beforeAccept = fault;
        Save(0, {"keep"});
        beforeAccept = nullptr;
        EXPECT_EQ(folder.asked.count(said), 1);
        EXPECT_EQ(FileBytes(SnapshotPath("keep")), before);
        EXPECT_TRUE(window->isEnabled());
        // Only the snapshot itself lies in the folder: no temporary file was left behind.
        EXPECT_EQ(QDir(g_strDataFolder + QStringLiteral("/save")).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("keep.mvs"), QStringLiteral("keep.txt")}));
    }

    TemporaryDataFolder folder;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVSaveDlg* page = nullptr;
    CNFC_Device* session = nullptr;
    std::deque<QString> names;   // a null text presses Cancel
    QStringList prefilled;
    std::function<void()> beforeAccept;
};

TEST_F(SavePageTest, SavingReadsTheDetectorInOrderAndKindOneReadsNoCoefficients)
{
    Open();
    size_t from = RequestCount();
    Save(0, {"all"});
    // The coefficients' follow-up reads (sensor types, voltage ranges, settings, measuring
    // ranges) come with them, and the radio's (keys, OTAA block) with the radio.
    EXPECT_EQ(CodesSince(from),
              (std::vector<uint16_t>{NfcCmd::GetDeviceInfo, NfcCmd::GetSettings, NfcCmd::GetAllCoef, NfcCmd::GetSensStatus,
                                     NfcCmd::GetVRange, NfcCmd::GetSettings, NfcCmd::GetGasRange, NfcCmd::GetAlarms,
                                     NfcCmd::GetRadio, NfcCmd::GetLoraKey, NfcCmd::GetLoraOTAA}));
    from = RequestCount();
    Save(1, {"user"});
    EXPECT_EQ(CodesSince(from),
              (std::vector<uint16_t>{NfcCmd::GetDeviceInfo, NfcCmd::GetSettings, NfcCmd::GetAlarms, NfcCmd::GetRadio,
                                     NfcCmd::GetLoraKey, NfcCmd::GetLoraOTAA}));
    EXPECT_EQ(page->Names(), (QStringList{QStringLiteral("all"), QStringLiteral("user")}));
    // The list, which began empty, shows them under its own columns.
    auto* list = Control<CGridCtrl>(page, 1239);
    ASSERT_EQ(list->GetColumnCount(-1), 2);
    QStringList captions;
    QStringList cells;
    for (int c = 0; c < 2; ++c) {
        QString text;
        UINT format = 0;
        list->GetColumnHeader(c, 0, text, format);
        captions << text;
        for (int r = 0; r < list->GetRowCount(); ++r) {
            int data = 0;
            list->GetCellText(c, r, text, data);
            cells << text;
        }
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("#"), LoadStr(239)}));
    EXPECT_EQ(cells, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("all"), QStringLiteral("user")}));
    // Kind 1 offers the user rows only; kind 0 adds the service heading and part 0.
    EXPECT_EQ(page->Snapshot().kind, 1);
    EXPECT_EQ(RowOf(RP_ALL_SERVICE), -1);
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(SavePageTest, TheNameLoopCleansRefusesEmptyAndKeepsOrReplacesExistingFiles)
{
    Open();
    Save(0, {"  a/b*c?  "});
    // "a/b*c?" became "abc", accepted at once.
    EXPECT_TRUE(QFile::exists(SnapshotPath("abc")));
    EXPECT_FALSE(QFile::exists(SnapshotPath("Name")));
    EXPECT_EQ(prefilled.size(), 1);

    // " :: " is empty after cleaning: the dialog comes again.
    Save(0, {" :: ", "Name"});
    EXPECT_TRUE(QFile::exists(SnapshotPath("Name")));
    EXPECT_EQ(prefilled.size(), 3);
    EXPECT_EQ(prefilled.last(), QString());   // shown again, emptied by the cleaning

    // An existing name answered "Нет": asked again; Cancel then leaves the file as it was.
    const QByteArray before = FileBytes(SnapshotPath("abc"));
    folder.answers = {IDNO};
    folder.asked.clear();
    Save(0, {"abc", nullptr});
    EXPECT_EQ(Asked(244), 1);
    EXPECT_EQ(FileBytes(SnapshotPath("abc")), before);

    // Another case of an existing name, "Да": that very file is replaced, no second file.
    readers->detectors[0]->setIdentity([&] {
        SimDetectorIdentity id = readers->detectors[0]->identity();
        id.logPeriod = 42;
        return id;
    }());
    folder.answers = {IDYES};
    Save(0, {"ABC"});
    EXPECT_FALSE(QFile::exists(SnapshotPath("ABC")));
    EXPECT_NE(FileBytes(SnapshotPath("abc")), before);
    EXPECT_EQ(page->Names(), (QStringList{QStringLiteral("abc"), QStringLiteral("Name")}));
    DEVICE_SNAPSHOT saved;
    ASSERT_EQ(LoadSnapshotFile(SnapshotPath("abc"), saved), SnapshotError::None);
    EXPECT_EQ(saved.base.u8(DEVICE_BASE_SETTINGS::LogTimeout), 42);
}

TEST_F(SavePageTest, ANoTagDuringTheReadsShowsTheErrorAndWritesNothing)
{
    ExpectAFailedSaveKeepsTheOldFile(
        [&]() {
            SimDockFaults faults;
            faults.noTag = true;
            readers->docks[0]->setFaults(faults);
        },
        LoadStr(122));
}

TEST_F(SavePageTest, TheSavedFilesAreTheOwnersAndReopenWithTheLibrarysTexts)
{
    Open();
    session->SetManufacturerMode(true);
    Save(0, {"mode"});
    EXPECT_EQ(ModeOf(SnapshotPath("mode")), 0600u);
    const QString report = SnapshotReportPath(g_strDataFolder, QStringLiteral("mode"));
    EXPECT_EQ(ModeOf(report), 0400u);

    DEVICE_SNAPSHOT reopened;
    ASSERT_EQ(LoadSnapshotFile(SnapshotPath("mode"), reopened), SnapshotError::None);
    {
        auto lock = session->LockState();
        EXPECT_EQ(reopened.serial, UIntToText(session->State().identity.serialNumber));
        EXPECT_TRUE(reopened.coefficients.bytes() == session->State().coefficients.bytes());
        EXPECT_TRUE(reopened.radio.bytes() == session->State().radio.bytes());
    }
    const SNAPSHOT_TEXT_CONTEXT context = MakeSnapshotTextContext(*window, session);
    RichText first, second;
    ReportTexts(reopened, context, first, second);
    EXPECT_FALSE(PlainText(first).isEmpty());
    EXPECT_EQ(FileBytes(report), ReportBytes(PlainText(first), PlainText(second), reopened.checksum));
    EXPECT_EQ(ReportMatch(SnapshotPath("mode"), report), ReportMatching::Same);
    QString firstText = PlainText(first);
    firstText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(Control<QTextEdit>(page, 1291)->toPlainText().trimmed(), firstText.trimmed());
    EXPECT_EQ(Control<QLineEdit>(page, 1327)->text(),
              QStringLiteral("From #%1 v.%2 (%3)").arg(reopened.serial, reopened.firmware, reopened.time.FormatDmyHms(true)));

    // Clicking a restore row shows that part's text of the library, without headings.
    const int row = RowOf(RP_GAS_RANGE);
    ASSERT_GE(row, 0);
    CGridCtrl* restore = Control<CGridCtrl>(page, 1240);
    restore->FocusDataRowCell(row);
    page->onMessage(WM_GRID_CLICK, WPARAM(restore), 0);
    QString expected = PlainText(PartText(RP_GAS_RANGE, reopened, context, false));
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(Control<QTextEdit>(page, 1292)->toPlainText().trimmed(), expected.trimmed());
}

TEST_F(SavePageTest, RestoringWithoutASnapshotAsksNothingButSaysNotLoaded)
{
    Open();
    page->OpenFocusedSnapshot();
    EXPECT_TRUE(page->RestoreList().isEmpty());
    page->OnRestoreSelected();
    EXPECT_EQ(folder.asked, QStringList{LoadStr(248)});
}

// A's snapshot restored on B, laid where A lay while the session still says 1001: the restore
// asks the detector on the dock, asks string 260 for the user settings and refuses the service
// settings outside manufacturer mode with string 270; B's serial number stays B's.
struct OtherDetectorCase {
    const char* name;
    int part;
    std::deque<int> answers;
    unsigned asked;        // the string asked or told
    bool thresholdsWritten;
};

std::ostream& operator<<(std::ostream& out, const OtherDetectorCase& c)
{
    return out << c.name;
}

class SaveOtherDetectorTable : public SavePageTest, public ::testing::WithParamInterface<OtherDetectorCase> {};

TEST_P(SaveOtherDetectorTable, TheDetectorOnTheDockDecidesAndKeepsItsSerial)
{
    const OtherDetectorCase& c = GetParam();
    Open();
    Save(0, {"a"});
    ASSERT_NE(RowOf(c.part), -1);
    SimDetectorIdentity b = readers->detectors[0]->identity();
    b.serialNumber = 2002;
    readers->detectors[0]->setIdentity(b);
    SimDetectorState state = readers->detectors[0]->state();
    state.thresholds[SimCo] = {430, 530};
    readers->detectors[0]->setState(state);
    ASSERT_EQ(session->GetSerialNumber(), 1001u);

    SelectOnly({c.part});
    folder.answers = c.answers;
    folder.asked.clear();
    page->OnRestoreSelected();
    Idle();
    EXPECT_EQ(Asked(c.asked), 1) << folder.asked.join('\n').toStdString();
    EXPECT_EQ(Asked(271), 0);
    EXPECT_EQ(readers->detectors[0]->identity().serialNumber, 2002u);
    EXPECT_EQ(session->GetSerialNumber(), 2002u);
    EXPECT_EQ(readers->detectors[0]->state().thresholds[SimCo] != (SimRange{430, 530}), c.thresholdsWritten);
    EXPECT_TRUE(window->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SaveOtherDetectorTable,
    ::testing::Values(OtherDetectorCase{"UserSettingsAskedNo", RP_ALL_USER, {IDNO}, 260, false},
                      OtherDetectorCase{"UserSettingsAskedYes", RP_ALL_USER, {IDYES, IDYES}, 260, true},
                      OtherDetectorCase{"ServiceSettingsRefused", RP_ALL_SERVICE, {IDYES, IDYES}, 270, false}),
    [](const ::testing::TestParamInfo<OtherDetectorCase>& info) { return std::string(info.param.name); });

TEST_F(SavePageTest, AnotherDetectorsUserSettingsLeaveTheTargetsRadioIdentity)
{
    Open();
    Save(0, {"other"});
    const SimDetectorState target = readers->detectors[0]->state();
    EditSnapshot("other", [](DEVICE_SNAPSHOT& s) {
        s.serial = QStringLiteral("777");
        s.radio.setU32(RADIO_SETTINGS::Address, 0xDEADBEEF);
        const char key[] = "00112233445566778899aabbccddeeff";
        s.radio.write(RADIO_SETTINGS::AppSKey, key, 33);
        s.radio.write(RADIO_SETTINGS::NwkSKey, key, 33);
        s.radio.setU8(RADIO_SETTINGS::Otaa + RADIO_SETTINGS::OtaaDevEui, 0x99);
        s.radio.setU8(RADIO_SETTINGS::OtaaRead, 1);
        s.radio.setU32(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelFreq, 868500000);
        s.radio.setU8(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelEnabled, 1);
    });
    ASSERT_EQ(page->RestoreList()[RowOf(RP_ALL_USER)].selected, 1);
    folder.answers = {IDYES, IDYES};
    folder.asked.clear();
    const size_t from = RequestCount();
    page->OnRestoreSelected();
    Idle();
    EXPECT_EQ(Asked(260), 1);
    const auto codes = CodesSince(from);
    EXPECT_NE(std::find(codes.begin(), codes.end(), NfcCmd::SetRadio), codes.end());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), NfcCmd::SetLoraKey), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), NfcCmd::SetLoraOTAA), 0);
    const SimDetectorState after = readers->detectors[0]->state();
    EXPECT_EQ(after.radio.address, target.radio.address);
    EXPECT_EQ(after.radio.networkSessionKey, target.radio.networkSessionKey);
    EXPECT_EQ(after.radio.applicationSessionKey, target.radio.applicationSessionKey);
    EXPECT_EQ(after.otaa, target.otaa);
    EXPECT_EQ(after.radio.channels[0].frequency, 868500000u);
    EXPECT_TRUE(window->isEnabled());
}

TEST_F(SavePageTest, EmptyKeyTextsSendNoKeys)
{
    Open();
    Save(0, {"nokeys"});
    EditSnapshot("nokeys", [](DEVICE_SNAPSHOT& s) {
        s.radio.write(RADIO_SETTINGS::AppSKey, QByteArray(128, '\0').constData(), 128);
    });
    const auto codes = RestoreOnly({RP_RADIO});
    EXPECT_NE(std::find(codes.begin(), codes.end(), NfcCmd::SetRadio), codes.end());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), NfcCmd::SetLoraKey), 0);
}

TEST_F(SavePageTest, ThresholdsArriveAtTheSamePpmOnADetectorOfAnotherCoScale)
{
    Open();
    SimDetectorState state = readers->detectors[0]->state();
    state.sensorTypes[SimCo] = 2;
    state.thresholds[SimCo] = {200, 400};   // 20 and 40 ppm at scale 10
    readers->detectors[0]->setState(state);
    Save(0, {"co2"});
    ASSERT_EQ(page->Snapshot().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 1), 2);
    // The same detector with a CO sensor of type 3 (scale 1) and other thresholds.
    state.sensorTypes[SimCo] = 3;
    state.thresholds[SimCo] = {5, 6};
    readers->detectors[0]->setState(state);
    session->PostCommand(session->GetDetector(), NfcCmd::GetAllCoef);
    Idle();
    SelectOnly({RP_THRESHOLDS});
    folder.answers = {IDYES};
    page->OnRestoreSelected();
    Idle();
    const SimDetectorState after = readers->detectors[0]->state();
    EXPECT_EQ(after.thresholds[SimCo], (SimRange{20, 40}));
}

// A restore's CO thresholds and ranges keep their ppm across the CO scale classes (type 3:
// raw = ppm; other types: raw = ppm x 10), on sessions that have read nothing before.
struct ScaleCase {
    const char* name;
    uint8_t savedType;           // the detector's CO sensor type when saved
    SimRange savedThresholds;    // raw
    uint8_t kind;                // of the save
    bool dropTypes;              // the file loses its sensor types (as an older file)
    uint8_t targetType;          // the detector's CO sensor type when restored
    int part;
    SimRange expected;           // raw, after the restore
    bool writtenAsStored;        // the log pane says the values went as stored
};

class SaveScaleTable : public SavePageTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(SaveScaleTable, ThresholdsKeepTheirPpm)
{
    const ScaleCase& c = GetParam();
    Open();
    SimDetectorState state = readers->detectors[0]->state();
    state.sensorTypes[SimCo] = c.savedType;
    state.thresholds[SimCo] = c.savedThresholds;
    readers->detectors[0]->setState(state);
    ASSERT_FALSE(TypesRead());
    Save(c.kind, {"scale"});
    ASSERT_TRUE(page->Snapshot().loaded);
    // Either kind records the detector's sensor types.
    EXPECT_EQ(page->Snapshot().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 1), c.savedType);
    EXPECT_EQ(page->Snapshot().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead), 1);
    if (c.dropTypes) {
        EditSnapshot("scale", [](DEVICE_SNAPSHOT& s) {
            s.coefficients.write(DEVICE_COEFFICIENTS::SensorTypes, "\0\0\0\0", 4);
            s.coefficients.setU8(DEVICE_COEFFICIENTS::SensorTypesRead, 0);
        });
    }

    state.sensorTypes[SimCo] = c.targetType;
    state.thresholds[SimCo] = {7, 9};
    readers->detectors[0]->setState(state);
    Reopen();
    ASSERT_FALSE(TypesRead());
    ASSERT_TRUE(page->Snapshot().loaded);
    SelectOnly({c.part});
    folder.answers = {IDYES, IDYES};
    page->OnRestoreSelected();
    Idle();
    EXPECT_EQ(readers->detectors[0]->state().thresholds[SimCo], c.expected);
    EXPECT_EQ(LogPane().contains(LoadStr(13227)), c.writtenAsStored);
    EXPECT_TRUE(window->isEnabled());
}

const ScaleCase kScaleCases[] = {
    // The default row on the same detector: 20/40 ppm stay 20/40 (not 200/400).
    {"DefaultRowSameDetector", 3, {20, 40}, 0, false, 3, RP_ALL_USER, {20, 40}, false},
    // A kind-1 snapshot of a fresh session, to a detector of the same type (not 2/4).
    {"KindOneFreshSessionSameType", 3, {20, 40}, 1, false, 3, RP_ALL_USER, {20, 40}, false},
    // A true change of class: 20/40 ppm at scale 10 arrive as 20/40 at scale 1, and back.
    {"TypeTwoToTypeThree", 2, {200, 400}, 0, false, 3, RP_THRESHOLDS, {20, 40}, false},
    {"TypeThreeToTypeOne", 3, {20, 40}, 1, false, 1, RP_THRESHOLDS, {200, 400}, false},
    // A file without sensor types tells no scale: its values go as stored.
    {"NoTypesInTheFile", 3, {20, 40}, 1, true, 3, RP_ALL_USER, {20, 40}, true},
};

INSTANTIATE_TEST_SUITE_P(Restores, SaveScaleTable, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SavePageTest, ASaveOfUserSettingsReadsTheSensorTypesWhenUnread)
{
    Open();
    ASSERT_FALSE(TypesRead());
    const size_t from = RequestCount();
    Save(1, {"types"});
    EXPECT_EQ(CodesSince(from),
              (std::vector<uint16_t>{NfcCmd::GetDeviceInfo, NfcCmd::GetSettings, NfcCmd::GetSensStatus, NfcCmd::GetAlarms,
                                     NfcCmd::GetRadio, NfcCmd::GetLoraKey, NfcCmd::GetLoraOTAA}));
}

TEST_F(SavePageTest, ARestoreWhoseSensorTypesCannotBeReadSendsNothing)
{
    SavedThresholdsToRestore();
    // The detector answers its device information, but no sensor types.
    readers->detectors[0]->setAnswerData(uint16_t(NfcCmd::GetSensStatus), {});
    const size_t from = RequestCount();
    page->OnRestoreSelected();
    Idle();
    EXPECT_EQ(Asked(13228), 1);
    for (uint16_t code : CodesSince(from))
        EXPECT_TRUE(code == NfcCmd::GetDeviceInfo || code == NfcCmd::GetSensStatus) << code;
    EXPECT_TRUE(window->isEnabled());
}

// Without a detector that answers, the restore cannot know which one lies there: it asks
// nothing and sends nothing.
TEST_F(SavePageTest, ARestoreWithoutADetectorThatAnswersSendsNothing)
{
    SavedThresholdsToRestore();
    SimDockFaults faults;
    faults.noTag = true;
    readers->docks[0]->setFaults(faults);
    const size_t from = RequestCount();
    page->OnRestoreSelected();
    Idle();
    EXPECT_EQ(folder.asked, QStringList{LoadStr(14391)});
    EXPECT_TRUE(CodesSince(from).empty());
    EXPECT_TRUE(window->isEnabled());
}

// A name the file system refuses is found before anything is read, with the system's reason,
// and the name dialog comes again.
TEST_F(SavePageTest, ATargetThatCannotBeMadeIsRefusedBeforeAnyRead)
{
    Open();
    const QByteArray latin(300, 'a');
    QString cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += QChar(0x0436);
    const QString reason = SystemErrorText(ENAMETOOLONG);
    for (const QString& name : {QString::fromLatin1(latin), cyrillic}) {
        folder.asked.clear();
        prefilled.clear();
        const size_t from = RequestCount();
        names = {name, QString()};   // then Cancel
        page->SaveSnapshot(0);
        Idle();
        ASSERT_EQ(folder.asked.size(), 1);
        EXPECT_TRUE(folder.asked[0].contains(reason)) << folder.asked[0].toStdString();
        EXPECT_EQ(prefilled.size(), 2);   // shown again
        EXPECT_TRUE(CodesSince(from).empty());
    }
    EXPECT_TRUE(page->Names().isEmpty());

    // A plain file where the save folder belongs is named as the cause.
    QFile plain(g_strDataFolder + QStringLiteral("/save"));
    ASSERT_TRUE(QDir(g_strDataFolder + QStringLiteral("/save")).removeRecursively());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    folder.asked.clear();
    const size_t from = RequestCount();
    names = {QStringLiteral("ok"), QString()};
    page->SaveSnapshot(0);
    Idle();
    ASSERT_EQ(folder.asked.size(), 1);
    EXPECT_EQ(folder.asked[0], LoadStr(13225).replace(QStringLiteral("%s"), plain.fileName()));
    EXPECT_TRUE(CodesSince(from).empty());
}

TEST_F(SavePageTest, NamesThatBeginWithADotAreListedAndRefusedNamesSayWhy)
{
    Open();
    Save(1, {".hidden"});
    EXPECT_TRUE(QFile::exists(SnapshotPath(".hidden")));
    page->OpenFocusedSnapshot();
    Reopen();
    EXPECT_EQ(page->Names(), QStringList{QStringLiteral(".hidden")});

    struct Refusal {
        QString typed;
        QString said;
    } const refusals[] = {
        {QStringLiteral("."), LoadStr(13220)},
        {QStringLiteral(".."), LoadStr(13220)},
        {QStringLiteral("a\tb"), LoadStr(13222)},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), LoadStr(13221)},
        {QStringLiteral("a") + QChar(0x1B) + QStringLiteral("b"), LoadStr(13223).replace(QStringLiteral("%u"), "27")},
    };
    for (const Refusal& r : refusals) {
        folder.asked.clear();
        prefilled.clear();
        const size_t from = RequestCount();
        names = {r.typed, QString()};
        page->SaveSnapshot(1);
        Idle();
        EXPECT_EQ(folder.asked, QStringList{r.said}) << r.typed.toStdString();
        EXPECT_EQ(prefilled.size(), 2);
        EXPECT_TRUE(CodesSince(from).empty());
    }
    EXPECT_EQ(page->Names(), QStringList{QStringLiteral(".hidden")});
}

// The RX settings of a firmware without them (below 90) are the target's own after a radio
// restore, not the zeros the snapshot holds.
TEST_F(SavePageTest, ARadioRestoreFromFirmwareWithoutRxSettingsKeepsTheTargets)
{
    Open();
    Save(0, {"old radio"});
    EditSnapshot("old radio", [](DEVICE_SNAPSHOT& s) {
        s.firmware = QStringLiteral("1.80");
        s.radio.write(RADIO_SETTINGS::Rx1Delay, QByteArray(10, '\0').constData(), 10);
        s.radio.setU32(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelFreq, 868100000);
        s.radio.setU8(RADIO_SETTINGS::ChannelOffset(0) + RADIO_SETTINGS::ChannelEnabled, 1);
    });
    const SimRadio before = readers->detectors[0]->state().radio;
    ASSERT_NE(before.rx1Delay, 0);
    Reopen();
    const auto codes = RestoreOnly({RP_RADIO});
    ASSERT_NE(std::find(codes.begin(), codes.end(), NfcCmd::SetRadio), codes.end());
    const SimRadio after = readers->detectors[0]->state().radio;
    EXPECT_EQ(after.channels[0].frequency, 868100000u);
    EXPECT_EQ(after.rx1Delay, before.rx1Delay);
    EXPECT_EQ(after.rx2Delay, before.rx2Delay);
    EXPECT_EQ(after.rx2Frequency, before.rx2Frequency);
    EXPECT_EQ(after.rx2Spreading, before.rx2Spreading);
    EXPECT_EQ(after.receiveWindow, before.receiveWindow);
}

// A snapshot saved on one reader's page is on the other's when that page is shown, and a
// snapshot replaced there is opened anew.
TEST_F(SavePageTest, AnotherReadersSaveShowsWhenThePageIsShown)
{
    Open(2);
    auto* other = static_cast<CMVSaveDlg*>(window->Reader(1).Page(MVP_SAVE));
    ShownAndListed(page);
    ASSERT_TRUE(other->Names().isEmpty());
    Save(1, {"shared"});
    window->ReaderList().FocusDataRowCell(1);
    window->RebuildTabs(&window->ReaderList());
    ShownAndListed(other);
    EXPECT_EQ(other->Names(), QStringList{QStringLiteral("shared")});
    ASSERT_TRUE(other->Snapshot().loaded);
    EXPECT_EQ(other->Snapshot().serial, QStringLiteral("1001"));

    // Replaced on the first reader's page by the second detector's snapshot: shown anew.
    window->ReaderList().FocusDataRowCell(0);
    window->RebuildTabs(&window->ReaderList());
    ShownAndListed(page);
    QFile::remove(SnapshotPath("shared"));
    DEVICE_SNAPSHOT second;
    second.serial = QStringLiteral("1002");
    second.firmware = QStringLiteral("2.19");
    ASSERT_EQ(SaveSnapshotFile(SnapshotPath("shared"), second), SnapshotError::None);
    window->ReaderList().FocusDataRowCell(1);
    window->RebuildTabs(&window->ReaderList());
    ShownAndListed(other);
    EXPECT_EQ(other->Snapshot().serial, QStringLiteral("1002"));
}

// Reports that are not their snapshot's: the page writes them anew from the snapshot when it
// lists the folder, and the log says so in one line; one that cannot be written is told once,
// and the page says that its snapshot has no report. None is removed.
TEST_F(SavePageTest, AReportThatIsNotItsSnapshotsIsWrittenAnewAndOneThatCannotBeIsShownMissing)
{
    Open();
    Save(0, {"site7"});
    const QString ownReport = SnapshotReportPath(g_strDataFolder, QStringLiteral("site7"));
    const QByteArray own = FileBytes(ownReport);
    DEVICE_SNAPSHOT other;
    other.serial = QStringLiteral("4242");
    for (const char* name : {"before", "missing", "older", "blocked"})
        ASSERT_EQ(SaveSnapshotFile(SnapshotPath(name), other), SnapshotError::None);
    const auto report = [](const char* name) { return SnapshotReportPath(g_strDataFolder, QString::fromLatin1(name)); };
    ASSERT_TRUE(WriteSnapshotReport(report("before"), "a", "b", 12345));
    {
        QFile older(report("older"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("Diap\r\n\r\nCoefficients\r\n\r\n\r\n");
    }
    ASSERT_TRUE(QDir().mkpath(report("blocked")));

    // Listed when the page is shown again.
    ShownAndListed(page);
    for (const char* name : {"before", "missing", "older"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReportMatch(SnapshotPath(name), report(name)), ReportMatching::Same);
        for (unsigned one : {13229u, 13230u}) {
            EXPECT_FALSE(LogPane().contains(FillPlaceholders(LoadStr(one), {QDir::toNativeSeparators(report(name))})))
                << LogPane().toStdString();
        }
    }
    const QString written =
        FillPlaceholders(LoadStr(13233), {QDir::toNativeSeparators(g_strDataFolder + QStringLiteral("/save")),
                                          QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(LogPane().count(written), 1) << LogPane().toStdString();
    EXPECT_EQ(FileBytes(ownReport), own);
    const QString notWritten =
        FillPlaceholders(LoadStr(13231), {QDir::toNativeSeparators(report("blocked")), SystemErrorText(EISDIR)});
    EXPECT_EQ(LogPane().count(notWritten), 1) << LogPane().toStdString();

    // Listed again: nothing more is written or told.
    const QString pane = LogPane();
    ShownAndListed(page);
    EXPECT_EQ(LogPane(), pane);

    // A single report written is named.
    ASSERT_TRUE(QFile::remove(report("missing")));
    ShownAndListed(page);
    EXPECT_EQ(LogPane().count(FillPlaceholders(LoadStr(13230), {QDir::toNativeSeparators(report("missing"))})), 1)
        << LogPane().toStdString();

    // The snapshot without a report of its own says so; one with its report does not.
    const auto open = [&](const char* name) {
        Control<CGridCtrl>(page, 1239)->FocusDataRowCell(int(page->Names().indexOf(QString::fromLatin1(name))));
        page->OpenFocusedSnapshot();
        return Control<QLineEdit>(page, 1327)->text();
    };
    EXPECT_TRUE(open("blocked").endsWith(QStringLiteral(", ") + LoadStr(13232))) << open("blocked").toStdString();
    EXPECT_FALSE(open("site7").contains(LoadStr(13232)));
    EXPECT_FALSE(open("before").contains(LoadStr(13232)));
}

// A name with "%s" in it: the log's lines name its report and give the reason each where it
// belongs.
TEST_F(SavePageTest, TheLinesOfAReportNotWrittenNameItAsItIsWithPercentSigns)
{
    Open();
    ASSERT_TRUE(QDir().mkpath(g_strDataFolder + QStringLiteral("/save")));
    DEVICE_SNAPSHOT other;
    other.serial = QStringLiteral("4242");
    const QStringList names = {QStringLiteral("a%sb"), QStringLiteral("c%s%d")};
    QStringList reports;
    for (const QString& name : names) {
        ASSERT_EQ(SaveSnapshotFile(SnapshotFilePath(g_strDataFolder, name), other), SnapshotError::None);
        reports << SnapshotReportPath(g_strDataFolder, name);
    }
    ASSERT_TRUE(QDir().mkpath(reports[0]));
    ShownAndListed(page);
    EXPECT_EQ(LogPane().count(FillPlaceholders(LoadStr(13231), {QDir::toNativeSeparators(reports[0]), SystemErrorText(EISDIR)})), 1)
        << LogPane().toStdString();
    EXPECT_EQ(LogPane().count(FillPlaceholders(LoadStr(13230), {QDir::toNativeSeparators(reports[1])})), 1)
        << LogPane().toStdString();

    // Several not written: one line names the first with its reason.
    ASSERT_TRUE(QFile::remove(reports[1]));
    ASSERT_TRUE(QDir().mkpath(reports[1]));
    ASSERT_EQ(SaveSnapshotFile(SnapshotFilePath(g_strDataFolder, QStringLiteral("e%s")), other), SnapshotError::None);
    ASSERT_TRUE(QDir().mkpath(SnapshotReportPath(g_strDataFolder, QStringLiteral("e%s"))));
    ShownAndListed(page);
    const QString several = FillPlaceholders(
        LoadStr(13234), {QStringLiteral("2"), QDir::toNativeSeparators(g_strDataFolder + QStringLiteral("/save")),
                         QDir::toNativeSeparators(reports[1]), SystemErrorText(EISDIR)});
    EXPECT_EQ(LogPane().count(several), 1) << LogPane().toStdString();
}

// Snapshots without reports, copied from another laptop: the page lists them and writes
// their reports on its worker while the window goes on answering, each report once, and the
// log says so in one line. The worker is held halfway (a report that is a named pipe: its
// read waits for a writer); a watchdog lets it go should the page wait for it itself.
TEST_F(SavePageTest, ManySnapshotsWithoutReportsAreListedAndMendedWhileThePageAnswers)
{
    Open();
    constexpr int kCount = 40;
    constexpr int kHeld = 20;
    ASSERT_TRUE(QDir().mkpath(g_strDataFolder + QStringLiteral("/save")));
    DEVICE_SNAPSHOT copied;
    copied.serial = QStringLiteral("4242");
    copied.firmware = QStringLiteral("2.19");
    const auto name = [](int i) { return QStringLiteral("site%1").arg(i, 2, 10, QLatin1Char('0')); };
    const auto reportOf = [&](int i) { return SnapshotReportPath(g_strDataFolder, name(i)); };
    QStringList all;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(SaveSnapshotFile(SnapshotFilePath(g_strDataFolder, name(i)), copied), SnapshotError::None);
        all << name(i);
    }
    const QByteArray pipe = QFile::encodeName(reportOf(kHeld));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0) << std::strerror(errno);
    // Should the interface thread itself wait at the pipe, the watchdog lets it go after a
    // while, and the test fails.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<bool> watchdogLetGo{false};
    std::thread watchdog([&]() {
        std::unique_lock<std::mutex> hold(lock);
        if (changed.wait_for(hold, std::chrono::seconds(20), [&]() { return released; }))
            return;
        watchdogLetGo = true;
        hold.unlock();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        LetPipeGo(pipe, [&]() { return std::chrono::steady_clock::now() < end; });
    });
    const auto release = [&]() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        changed.notify_all();
    };
    const auto finish = qScopeGuard([&]() {
        release();
        watchdog.join();
    });

    page->hide();
    window->ShowPage(MVP_SAVE, false);
    // Listed, and the reports before the held one written: the worker waits at the pipe.
    ASSERT_TRUE(WaitUntil([&]() {
        return page->Names() == all && QFileInfo(reportOf(kHeld - 1)).isFile();
    }));
    EXPECT_FALSE(watchdogLetGo) << "the interface thread waited for the reports";
    EXPECT_TRUE(page->IsScanning());
    EXPECT_EQ(Control<CGridCtrl>(page, 1239)->GetRowCount(), kCount);
    EXPECT_FALSE(QFileInfo::exists(reportOf(kHeld + 1)));
    // The page answers meanwhile: a click on a snapshot opens it.
    auto* list = Control<CGridCtrl>(page, 1239);
    list->FocusDataRowCell(kCount - 1);
    page->onMessage(WM_GRID_CLICK, WPARAM(list), 0);
    EXPECT_TRUE(page->Snapshot().loaded);
    EXPECT_EQ(page->Snapshot().serial, QStringLiteral("4242"));

    release();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    LetPipeGo(pipe, [&]() { return !watchdogLetGo && std::chrono::steady_clock::now() < end; });
    ASSERT_TRUE(Listed());
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(ReportMatch(SnapshotFilePath(g_strDataFolder, name(i)), reportOf(i)), ReportMatching::Same) << i;
    // One line for all of them (the pipe was a report, but not the snapshot's).
    const QString line =
        FillPlaceholders(LoadStr(13233), {QDir::toNativeSeparators(g_strDataFolder + QStringLiteral("/save")),
                                          QString::number(kCount), QString::number(kCount - 1), QStringLiteral("1")});
    EXPECT_EQ(LogPane().count(line), 1) << LogPane().toStdString();
    EXPECT_FALSE(LogPane().contains(QDir::toNativeSeparators(reportOf(0)))) << LogPane().toStdString();
    // Each was written once: listed again, none is written anew.
    QList<QDateTime> times;
    for (int i = 0; i < kCount; ++i)
        times << QFileInfo(reportOf(i)).lastModified();
    const QString pane = LogPane();
    ShownAndListed(page);
    EXPECT_EQ(LogPane(), pane);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(QFileInfo(reportOf(i)).lastModified(), times[i]) << i;
}

// The window closed while the page's worker writes reports: the worker is stopped and joined,
// no report is left half written and no temporary file stays.
TEST_F(SavePageTest, AWindowClosedWhileTheReportsAreWrittenStopsTheWorker)
{
    Open();
    constexpr int kCount = 30;
    ASSERT_TRUE(QDir().mkpath(g_strDataFolder + QStringLiteral("/save")));
    DEVICE_SNAPSHOT copied;
    copied.serial = QStringLiteral("4242");
    const auto name = [](int i) { return QStringLiteral("site%1").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(SaveSnapshotFile(SnapshotFilePath(g_strDataFolder, name(i)), copied), SnapshotError::None);
    const QByteArray pipe = QFile::encodeName(SnapshotReportPath(g_strDataFolder, name(10)));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0) << std::strerror(errno);
    // The worker waits at the pipe until the page's destruction has begun (its restore grid
    // goes first, after the worker was told to stop): let go then, it ends after that report.
    // The pipe's other end is opened as soon as the worker opens its own (the window closes
    // only then, so that the worker is inside that report when told to stop) and held, the
    // worker's read waiting, until the destruction. A failsafe lets it go after a while,
    // should the worker never come or the page never be destroyed.
    std::atomic<bool> destroying{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> held{false};
    QObject::connect(Control<CGridCtrl>(page, 1240), &QObject::destroyed, [&]() { destroying = true; });
    std::thread letGo([&]() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        while (fd < 0 && !closed.load() && std::chrono::steady_clock::now() < end) {
            fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0 && errno != ENXIO)
                break;
            std::this_thread::yield();
        }
        held = fd >= 0;
        while (fd >= 0 && !destroying.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        if (fd >= 0)
            ::close(fd);
        else
            LetPipeGo(pipe, [&]() { return !closed.load(); });
    });
    const auto finish = qScopeGuard([&]() {
        destroying = true;
        closed = true;
        letGo.join();
    });
    page->hide();
    window->ShowPage(MVP_SAVE, false);
    ASSERT_TRUE(WaitUntil([&]() { return held.load(); }));
    ASSERT_TRUE(QFileInfo(SnapshotReportPath(g_strDataFolder, name(9))).isFile());
    ASSERT_TRUE(page->IsScanning());
    window.reset();
    EXPECT_TRUE(destroying);
    const QDir save(g_strDataFolder + QStringLiteral("/save"));
    for (const QString& file : save.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        EXPECT_FALSE(file.contains(QStringLiteral(".~mirvane."))) << file.toStdString();
        if (file.endsWith(QStringLiteral(".txt"))) {
            const QString snapshot = save.filePath(file.chopped(4) + QStringLiteral(".mvs"));
            EXPECT_EQ(ReportMatch(snapshot, save.filePath(file)), ReportMatching::Same) << file.toStdString();
        }
    }
    // Stopped after the report it held.
    EXPECT_FALSE(QFileInfo::exists(SnapshotReportPath(g_strDataFolder, name(11))));
}

// The snapshot's stick pulled between the listing and a click: the click says that the file
// cannot be opened and why, and the folder is listed again.
TEST_F(SavePageTest, ASnapshotGoneBeforeItsClickSaysSoAndTheFolderIsListedAgain)
{
    Open();
    Save(0, {"gone"});
    Save(0, {"kept"});
    ShownAndListed(page);
    ASSERT_EQ(page->Names(), (QStringList{QStringLiteral("gone"), QStringLiteral("kept")}));
    ASSERT_TRUE(QFile::remove(SnapshotPath("gone")));
    folder.asked.clear();
    auto* list = Control<CGridCtrl>(page, 1239);
    list->FocusDataRowCell(0);
    page->onMessage(WM_GRID_CLICK, WPARAM(list), 0);
    EXPECT_EQ(folder.asked, QStringList{FillPlaceholders(LoadStr(13235), {QDir::toNativeSeparators(SnapshotPath("gone")),
                                                                           SystemErrorText(ENOENT)})});
    EXPECT_FALSE(page->Snapshot().loaded);
    ASSERT_TRUE(WaitUntil([&]() { return !page->IsScanning() && page->Names() == QStringList{QStringLiteral("kept")}; }));
    // The list shows what is there, and opens it.
    EXPECT_EQ(list->GetRowCount(), 1);
    EXPECT_TRUE(page->Snapshot().loaded);
    EXPECT_EQ(folder.asked.size(), 1);

    // A damaged one says so too, with what is wrong with it.
    {
        QFile damaged(SnapshotPath("kept"));
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        damaged.seek(12);
        damaged.write("XX");
    }
    folder.asked.clear();
    page->onMessage(WM_GRID_CLICK, WPARAM(list), 0);
    EXPECT_EQ(folder.asked, QStringList{FillPlaceholders(LoadStr(13235), {QDir::toNativeSeparators(SnapshotPath("kept")),
                                                                           SnapshotErrorText(SnapshotError::ChecksumMismatch)})});
    ASSERT_TRUE(Listed());
    EXPECT_EQ(page->Names(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(folder.asked.size(), 1);
}

// The file is written on a worker; when that write fails, the old file stays as it was and
// no temporary file is left.
TEST_F(SavePageTest, ASaveWhoseWriteFailsLeavesTheOldFile)
{
    // Files may grow to 100 bytes only: the snapshot's write fails (EFBIG, not a signal).
    struct rlimit kept {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ExpectAFailedSaveKeepsTheOldFile(
        [&]() {
            struct rlimit small = kept;
            small.rlim_cur = 100;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        },
        SnapshotErrorText(SnapshotError::CannotWrite) + QStringLiteral(": ") + SystemErrorText(EFBIG));
    setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, oldHandler);
}

// With two readers and every page built, nothing shown can be used while the first reader's
// save reads and writes. The first save comes in a fresh session that has read nothing but
// the device information: after it no control is left disabled (what it read may enable
// more, the sensor types' lists). After a second one, every control of both readers' pages is
// exactly as it was.
TEST_F(SavePageTest, WhileASaveRunsNothingShownTakesInputAndAfterItEveryControlIsAsBefore)
{
    Open(2);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_SAVE, true));
    ASSERT_TRUE(WaitUntil([&]() {
        for (int r = 0; r < window->ReaderCount(); ++r) {
            for (int i = 0; i < window->Reader(r).PageCount(); ++i) {
                if (!window->Reader(r).IsPageBuilt(i))
                    return false;
            }
        }
        return true;
    }));
    Idle();
    ASSERT_FALSE(ShownAndEnabled(*window).isEmpty());

    // Saves as "both", looking at the window while the save's first read is held.
    auto heldSave = [&](const char* when) {
        SCOPED_TRACE(when);
        folder.answers = {IDYES};
        beforeAccept = [&]() { readers->detectors[0]->setGate(true); };
        bool looked = false;
        QTimer::singleShot(0, window.get(), [&]() {
            ASSERT_TRUE(WaitUntil([&]() { return readers->detectors[0]->waitingAtGate(); }, 5000));
            EXPECT_FALSE(window->isEnabled());
            EXPECT_EQ(ShownAndEnabled(*window), QStringList());
            for (int i = 0; i < window->Reader(1).PageCount(); ++i)
                EXPECT_FALSE(window->Reader(1).RawPage(i)->isEnabled()) << i;
            looked = true;
            readers->detectors[0]->setGate(false);
        });
        names = {QStringLiteral("both")};
        page->SaveSnapshot(0);
        Idle();
        beforeAccept = nullptr;
        EXPECT_TRUE(looked);
        EXPECT_TRUE(QFileInfo::exists(SnapshotPath("both")));
    };

    const auto fresh = EnabledStates(*window);
    heldSave("first save, fresh session");
    const QStringList leftDisabled =
        Changed(fresh, *window).filter(QRegularExpression(QStringLiteral(" (disabled|new)$|widgets, were")));
    EXPECT_TRUE(leftDisabled.isEmpty()) << leftDisabled.join(QLatin1Char('\n')).toStdString();

    const auto before = EnabledStates(*window);
    heldSave("second save");
    const QStringList changed = Changed(before, *window);
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
}

// A dock unplugged while the save reads ends it; the old file stays as it was.
TEST_F(SavePageTest, AnUnpluggedDockEndsTheSaveWithTheOldFileUnchanged)
{
    Open();
    Save(0, {"keep"});
    const QByteArray before = FileBytes(SnapshotPath("keep"));
    folder.answers = {IDYES};
    beforeAccept = [&]() { readers->detectors[0]->setGate(true); };
    QTimer::singleShot(0, window.get(), [&]() {
        ASSERT_TRUE(WaitUntil([&]() { return readers->detectors[0]->waitingAtGate(); }, 5000));
        EXPECT_FALSE(window->isEnabled());
        readers->station->unplug(readers->docks[0]);
        readers->detectors[0]->setGate(false);
    });
    names = {QStringLiteral("keep")};
    page->SaveSnapshot(0);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(FileBytes(SnapshotPath("keep")), before);
    EXPECT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 0 && window->RemovedSetsPending() == 0; }));
}

TEST_F(SavePageTest, AnUnpluggedDockEndsTheRestoreAndEnablesTheWindow)
{
    Open();
    Save(0, {"gone"});
    SelectOnly({RP_ALL_USER});
    folder.answers = {IDYES};
    readers->detectors[0]->setGate(true);   // the first command of the restore hangs in its exchange
    QTimer::singleShot(0, window.get(), [&]() {
        ASSERT_TRUE(WaitUntil([&]() { return readers->detectors[0]->waitingAtGate(); }, 5000));
        EXPECT_FALSE(window->isEnabled());
        readers->station->unplug(readers->docks[0]);
        readers->detectors[0]->setGate(false);
    });
    page->OnRestoreSelected();
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(WaitUntil([&]() { return window->ReaderCount() == 0 && window->RemovedSetsPending() == 0; }));
}

}  // namespace
