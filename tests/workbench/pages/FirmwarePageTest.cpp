// The firmware page against a simulated detector board: an image chosen with "Прошить..." is
// written into the detector, which restarts with the image's version while the page's bar
// follows the blocks; a cancelled choice starts nothing; "Прошить все..." hands the update to
// the group operation with the session prepared.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/ui/ProgressCtrlX.h"
#include "link/Procedures.h"
#include "sim/SimDetector.h"
#include "sim/SimDetectorBoard.h"
#include "sim/SimTag.h"
#include "workbench/pages/FirmwarePage.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pagestest;

namespace {

// Notes that a widget was disabled at some time. An update may run whole inside one pass of a
// wait's event pumping (the page waits pumping too), so looking at the page between passes can
// miss its disabled span.
class DisabledSeen : public QObject {
public:
    explicit DisabledSeen(QWidget* watched)
        : m_watched(watched)
    {
        watched->installEventFilter(this);
    }
    bool seen = false;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == m_watched && event->type() == QEvent::EnabledChange && !m_watched->isEnabled())
            seen = true;
        return false;
    }

private:
    QWidget* m_watched;
};

class FirmwarePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        readers = std::make_unique<SimulatedReaders>(1);
        board = std::make_shared<SimDetectorBoard>(readers->detectors[0]);
        readers->docks[0]->tag()->setFirmware(board);
        MainDlgOptions options;
        options.backend = readers->station;
        DetectorTimings timings = ScaledTimings(20);
        timings.reconnectWaitSeconds = 0;
        options.timings = timings;
        window = std::make_unique<CMirvaneMainDlg>(options);
        window->show();
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
        // A first read that ends late would meet the update's first exchanges.
        ASSERT_TRUE(FirstReadsOver(*window));
        page = static_cast<CMVFirmwareDlg*>(window->Reader(0).Page(MVP_FIRMWARE));
        session = window->Reader(0).pDevice;
    }

    // The file dialog answers with path (an empty path: cancelled) and records where it started.
    void AnswerFileDialog(const QString& path)
    {
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.openFile = [this, path](QWidget*, const QString&, const QString& initial, const QString& filter,
                                      QString& chosen) {
            asked.append(initial);
            filters.append(filter);
            chosen = path;
            return !path.isEmpty();
        };
        SetAppDialogHooks(hooks);
    }

    // An image of three frames that names its version in its tag.
    static QByteArray ThreeFrameImage(const QByteArray& tag)
    {
        QByteArray image(384 * 3 - 30, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 13);
        image.replace(image.size() - tag.size() - 5, tag.size() + 1, tag + '\0');
        return image;
    }

    // A second detector, 2002, on a tag of its own, in the box.
    struct Other {
        std::shared_ptr<SimDetector> detector;
        std::shared_ptr<SimTag> tag;
    };
    Other OtherDetector(uint32_t uid = 0x00B02002) const
    {
        SimDetectorIdentity id = readers->detectors[0]->identity();
        id.serialNumber = 2002;
        Other other{std::make_shared<SimDetector>(id), std::make_shared<SimTag>(SimTag::MakeUid(uid))};
        other.tag->setFirmware(other.detector);
        return other;
    }

    QString WriteImage(const QByteArray& image)
    {
        const QString path = images.filePath(QStringLiteral("fw.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        return path;
    }

    TemporaryDataFolder folder;
    QTemporaryDir images;
    std::unique_ptr<SimulatedReaders> readers;
    std::shared_ptr<SimDetectorBoard> board;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVFirmwareDlg* page = nullptr;
    CNFC_Device* session = nullptr;
    QStringList asked;
    QStringList filters;
};

TEST_F(FirmwarePageTest, ChosenImageIsWrittenAndTheDetectorComesBackWithItsVersion)
{
    // Three blocks, tagged 2.21 (version number 121).
    QByteArray image(1000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    const QByteArray tag("SWH2.21");
    image.replace(900, tag.size() + 1, tag + '\0');
    const QString path = WriteImage(image);
    AnswerFileDialog(path);

    const QString startFolder = GetLastSaveFolder();
    DisabledSeen disabled(page);
    Control<QPushButton>(page, 1286)->click();
    EXPECT_EQ(asked.value(0), startFolder);
    EXPECT_TRUE(filters.value(0).contains(QStringLiteral("*.bin")));
    ASSERT_TRUE(WaitUntil([&]() { return disabled.seen; }));
    ASSERT_TRUE(WaitUntil([&]() { return page->isEnabled() && !session->IsProcedureRunning(); }, 60000));

    EXPECT_EQ(session->Procedures().firmwareResult, 1);
    EXPECT_EQ(board->closingVersion(), "221");
    const std::vector<uint8_t> flash = board->programFlash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
    EXPECT_EQ(session->GetFirmwareVersion(), 121u);
    int lower = -1, upper = -1;
    page->ProgressBar()->GetRange(lower, upper);
    EXPECT_EQ(upper, 3);
    EXPECT_EQ(page->ProgressBar()->GetPos(), 3);
    EXPECT_TRUE(window->Reader(0).logPane->m_edit->toPlainText().contains(LoadStr(186)));
    EXPECT_EQ(GetLastSaveFolder(), images.path());
}

// An update refused before it begins leaves no full bar from the update before it; flashing
// all names each failed reader's reason in its line.
TEST_F(FirmwarePageTest, ARefusedUpdateEmptiesTheBarAndItsGroupLineSaysWhy)
{
    AnswerFileDialog(WriteImage(QByteArray(600, 'y').replace(500, 8, QByteArray("SWH1.29", 8))));
    DisabledSeen disabled(page);
    Control<QPushButton>(page, 1286)->click();
    ASSERT_TRUE(WaitUntil([&]() { return disabled.seen; }));
    ASSERT_TRUE(WaitUntil([&]() { return page->isEnabled() && !session->IsProcedureRunning(); }, 60000));
    ASSERT_EQ(session->Procedures().firmwareResult, 1);
    ASSERT_EQ(page->ProgressBar()->GetPos(), 2);

    struct Case {
        int button;
        QByteArray image;
        unsigned reason;
        bool fifo = false;
    };
    // A text file of the size a technician once flashed, which names no version.
    const QByteArray text = QByteArray("Прошивка прибора, версия от 12.03; список изменений.\r\n").repeated(90).left(4602);
    const Case cases[] = {
        {1286, QByteArray("ab"), 12101},
        {1288, QByteArray("ab"), 12101},
        {1288, QByteArray(int(FirmwareImage::MaximumBytes) + 1, 'z'), 12102},
        {1286, text, 12112},
        {1288, text, 12112},
        {1288, {}, 12113, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        QString path = images.filePath(QStringLiteral("pipe.bin"));
        if (c.fifo) {
            QFile::remove(path);
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            path = WriteImage(c.image);
        }
        AnswerFileDialog(path);
        window->GroupInfo()->m_edit->clear();
        Control<QPushButton>(page, c.button)->click();
        ASSERT_TRUE(WaitUntil([&]() { return page->ProgressBar()->GetPos() == 0; }));
        const bool ended = WaitUntil([&]() { return page->isEnabled() && !session->IsProcedureRunning(); });
        if (!ended && c.fifo) {
            // The update waits in the open for a writer: one that comes and goes lets it go on.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            WaitUntil([&]() { return !session->IsProcedureRunning(); });
        }
        ASSERT_TRUE(ended);
        PumpPendingEvents(50, false);
        EXPECT_EQ(session->Procedures().firmwareResult, 0);
        EXPECT_EQ(page->ProgressBar()->GetPos(), 0);
        // The reader's log says why, with the file's path.
        EXPECT_TRUE(window->Reader(0).logPane->m_edit->toPlainText().contains(LoadStr(c.reason) + QStringLiteral(": ") + path));
        const QString info = InfoLines(*window).join('\n');
        if (c.button == 1286) {
            EXPECT_TRUE(info.isEmpty()) << info.toStdString();
            continue;
        }
        EXPECT_TRUE(info.contains(QStringLiteral("1001 - %1  - %2").arg(LoadStr(c.reason), LoadStr(187))))
            << info.toStdString();
    }
    EXPECT_EQ(board->erases(), 1);
}

TEST_F(FirmwarePageTest, CancelledChoiceStartsNothingAndKeepsTheRememberedFolder)
{
    const QString before = GetLastSaveFolder();
    for (int id : {1286, 1288}) {
        AnswerFileDialog(QString());
        Control<QPushButton>(page, id)->click();
        WaitUntil([]() { return false; }, 100);
        EXPECT_FALSE(session->IsProcedureRunning()) << id;
        EXPECT_TRUE(session->Procedures().firmwarePath.isEmpty()) << id;
        EXPECT_EQ(GetLastSaveFolder(), before) << id;
    }
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(board->erases(), 0);
}

TEST_F(FirmwarePageTest, FlashingAllGoesThroughTheGroupOperationWithThePageBar)
{
    auto seam = std::make_shared<CRecordingGroupSeam>();
    window->SetGroupSeam(seam);
    const QString path = WriteImage(QByteArray(400, 'x'));
    AnswerFileDialog(path);
    Control<QPushButton>(page, 1288)->click();

    ASSERT_EQ(seam->calls.size(), 1);
    EXPECT_EQ(seam->calls[0].what, "procedure");
    EXPECT_EQ(seam->calls[0].code, GOP_FIRMWARE_UPDATE);
    EXPECT_EQ(seam->calls[0].source, session);
    EXPECT_EQ(session->Procedures().firmwarePath, path);
    EXPECT_EQ(session->Procedures().firmwareProgressBar, page->ProgressBar()->GetSafeHwnd());
    // The page itself started nothing: the group step does.
    WaitUntil([]() { return false; }, 100);
    EXPECT_FALSE(session->IsProcedureRunning());
    EXPECT_EQ(GetLastSaveFolder(), images.path());
}

// The first reader's log once it holds every one of the lines: the session's lines reach the
// pane as posted messages, after the end of the procedure that wrote them.
QString WaitForLogLines(CMirvaneMainDlg& window, const QStringList& lines)
{
    QString log;
    EXPECT_TRUE(WaitUntil([&]() {
        log = window.Reader(0).logPane->m_edit->toPlainText();
        return std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return log.contains(line); });
    })) << log.toStdString();
    return log;
}

}  // namespace

// The detector is swapped for another in the middle of its update: the log says that another
// detector lies there and that 1001 is left in its bootloader. Laid again, 1001 reads as in its
// bootloader in the reader list, its firmware page offers the same image, and writing it again
// completes the update: 1001 runs the new version, and nothing is left to finish.
TEST_F(FirmwarePageTest, ADetectorLeftInItsBootloaderIsToldAndFinishedWithTheSameImage)
{
    const QString path = WriteImage(ThreeFrameImage("SWH1.33"));
    AnswerFileDialog(path);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_FIRMWARE, true));

    const std::shared_ptr<SimTag> tagB = OtherDetector().tag;
    const std::shared_ptr<SimDock> dock = readers->docks[0];
    const std::shared_ptr<SimTag> tagA = dock->tag();

    Control<QPushButton>(page, 1286)->click();
    ASSERT_TRUE(WaitUntil([&]() { return board->framesReceived(1) > 0; }, 60000));
    dock->lift();
    dock->lay(tagB);
    ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().firmwarePath == path && !session->IsBusyWithProcedure(); }, 60000));
    EXPECT_EQ(session->Procedures().firmwareResult, 0);
    EXPECT_TRUE(board->inBootloader());
    // "На док-станции другой прибор"
    WaitForLogLines(*window, {LoadStr(14311), LoadStr(12116).replace(QStringLiteral("%s"), QStringLiteral("1001"))});

    // 1001 laid again.
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }, 60000));
    dock->lift();
    dock->lay(tagA);
    const QString row = LoadStr(12118).replace(QStringLiteral("%s"), QStringLiteral("1001"));
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == row; }, 60000));
    auto again = [&] { return static_cast<CMVFirmwareDlg*>(window->Reader(0).Page(MVP_FIRMWARE)); };
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_FIRMWARE, true));
    ASSERT_TRUE(WaitUntil([&]() { return !again()->WriteAgainButton()->isHidden(); }));
    EXPECT_TRUE(again()->BootloaderNotice()->text().contains(QStringLiteral("fw.bin")));
    again()->WriteAgainButton()->click();
    ASSERT_TRUE(WaitUntil([&]() { return session->IsBusyWithProcedure(); }));
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusyWithProcedure(); }, 60000));
    EXPECT_EQ(session->Procedures().firmwareResult, 1);
    EXPECT_FALSE(board->inBootloader());
    EXPECT_EQ(readers->detectors[0]->identity().firmwareMinor, 33);
    EXPECT_TRUE(session->DetectorsInBootloader().empty());
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == QStringLiteral("1001"); }, 60000));
    ASSERT_TRUE(WaitUntil([&]() { return again()->WriteAgainButton()->isHidden() && again()->BootloaderNotice()->isHidden(); }));
    // Its pages were made while it waited in its bootloader: its radio is read now that it runs
    // its program, and its tab comes back.
    ASSERT_TRUE(WaitUntil([&]() {
        for (int i = 0; i < window->Tabs().GetItemCount(); ++i) {
            if (int(window->Tabs().GetItemData(i)) == MVP_RADIO)
                return true;
        }
        return false;
    }, 60000));
}

// The detector is swapped for another once its bootloader runs and before its erase (a hand two
// seconds into the update): its program is whole, and the log says that it leaves its bootloader
// when it is laid again. Laid again, it is asked to, once, and reads as itself with the version it
// had: nothing is to be flashed again.
TEST_F(FirmwarePageTest, ADetectorSwappedBeforeItsEraseLeavesItsBootloaderWhenLaidAgain)
{
    const QString path = WriteImage(ThreeFrameImage("SWH1.33"));
    AnswerFileDialog(path);
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_FIRMWARE, true));
    const uint8_t minorBefore = readers->detectors[0]->identity().firmwareMinor;
    const std::shared_ptr<SimTag> tagB = OtherDetector().tag;
    const std::shared_ptr<SimDock> dock = readers->docks[0];
    const std::shared_ptr<SimTag> tagA = dock->tag();

    // The board's field-ons are held one by one until its bootloader runs: the next one is the
    // update's, before its erase.
    board->setGate(true);
    Control<QPushButton>(page, 1286)->click();
    for (int seen = 0;;) {
        ASSERT_TRUE(WaitUntil([&]() { return board->gateStops() > seen; }, 60000));
        seen = board->gateStops();
        if (board->inBootloader())
            break;
        board->letOnePass();
    }
    dock->lift();
    dock->lay(tagB);
    board->setGate(false);
    ASSERT_TRUE(WaitUntil([&]() { return session->Procedures().firmwarePath == path && !session->IsBusyWithProcedure(); }, 60000));
    EXPECT_EQ(session->Procedures().firmwareResult, 0);
    EXPECT_TRUE(board->inBootloader());
    EXPECT_EQ(board->erases(), 0);
    EXPECT_TRUE(session->DetectorsInBootloader().empty()) << "nothing to flash again";
    // "На док-станции другой прибор"
    const QString log = WaitForLogLines(*window, {LoadStr(14311), LoadStr(12130).replace(QStringLiteral("%s"), QStringLiteral("1001"))});
    EXPECT_FALSE(log.contains(LoadStr(12116).replace(QStringLiteral("%s"), QStringLiteral("1001")))) << log.toStdString();

    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }, 60000));
    dock->lift();
    dock->lay(tagA);
    ASSERT_TRUE(WaitUntil([&]() { return !board->inBootloader(); }, 60000));
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == QStringLiteral("1001") && !session->IsBusy(); }, 60000));
    EXPECT_EQ(readers->detectors[0]->identity().firmwareMinor, minorBefore) << "it runs the program it had";
    EXPECT_EQ(session->GetFirmwareVersion() != 0, true);
    // The pages were renewed for B and again for 1001.
    EXPECT_TRUE(static_cast<CMVFirmwareDlg*>(window->Reader(0).Page(MVP_FIRMWARE))->BootloaderNotice()->isHidden());
}

// A detector whose bootloader runs when it is laid (an update cut short by a power cut): its first
// read finds the bootloader, the row says so, and the firmware page says that it answers no
// command and must be flashed, with no image to offer again; flashing it completes.
TEST_F(FirmwarePageTest, ADetectorFoundInItsBootloaderIsShownSoAndFlashingFinishesIt)
{
    const QString path = WriteImage(ThreeFrameImage("SWH1.34"));
    AnswerFileDialog(path);
    const Other other = OtherDetector(0x00C03003);
    auto boardC = std::make_shared<SimDetectorBoard>(other.detector);
    other.tag->setFirmware(boardC);
    boardC->startInBootloader();
    const std::shared_ptr<SimDock> dock = readers->docks[0];
    dock->lift();
    dock->lay(other.tag);

    ASSERT_TRUE(WaitUntil([&]() { return session->ServedInBootloader().has_value(); }, 60000));
    const QString named = session->ServedInBootloader()->uid;
    const QString row = LoadStr(12118).replace(QStringLiteral("%s"), named);
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == row; }, 60000));
    const QString log = window->Reader(0).logPane->m_edit->toPlainText();
    EXPECT_EQ(log.count(LoadStr(12129).replace(QStringLiteral("%s"), named)), 1) << log.toStdString();
    ASSERT_TRUE(ShowReaderTab(*window, 0, MVP_FIRMWARE, true));
    auto firmware = [&] { return static_cast<CMVFirmwareDlg*>(window->Reader(0).Page(MVP_FIRMWARE)); };
    ASSERT_TRUE(WaitUntil([&]() { return !firmware()->BootloaderNotice()->isHidden(); }));
    EXPECT_EQ(firmware()->BootloaderNotice()->text(), LoadStr(12129).replace(QStringLiteral("%s"), named));
    EXPECT_TRUE(firmware()->WriteAgainButton()->isHidden()) << "no image is known for it";

    Control<QPushButton>(firmware(), 1286)->click();
    ASSERT_TRUE(WaitUntil([&]() { return session->IsBusyWithProcedure(); }));
    ASSERT_TRUE(WaitUntil([&]() { return !session->IsBusyWithProcedure(); }, 60000));
    EXPECT_EQ(session->Procedures().firmwareResult, 1);
    EXPECT_FALSE(boardC->inBootloader());
    EXPECT_EQ(other.detector->identity().firmwareMinor, 34);
    EXPECT_TRUE(session->DetectorsInBootloader().empty());
    ASSERT_TRUE(WaitUntil([&]() { return window->ReaderList().m_Cells.value(1) == QStringLiteral("2002"); }, 60000));
    ASSERT_TRUE(WaitUntil([&]() { return firmware()->BootloaderNotice()->isHidden(); }));
}
