// The log download and the firmware update through the simulated detector's bootloader, and
// the pure helpers of the log area and the firmware image.

#include "ProcedureFixture.h"

#include "link/Procedures.h"

#include "framework/core/Crc32.h"
#include "framework/core/LanguageTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <numeric>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<int> Pages(int first, int last)
{
    std::vector<int> pages;
    for (int p = first; first <= last ? p <= last : p >= last; p += first <= last ? 1 : -1)
        pages.push_back(p);
    return pages;
}

bool SameBytes(const QByteArray& image, const std::vector<uint8_t>& flash)
{
    return size_t(image.size()) <= flash.size()
        && std::equal(image.begin(), image.end(), flash.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; });
}

// No waits at all: the simulated detector answers at once, and a download of the whole log
// area stays short.
DetectorTimings NoWaits()
{
    DetectorTimings t = ScaledTimings(1000);
    t.repeatWindowMs = 0;
    t.reconnectWaitSeconds = 0;
    t.answerDelayMs = t.fieldOffWaitMs = t.deviceWaitMs = 0;
    t.logPostWriteDelayMs = t.logDeviceWaitMs = t.logFieldOffWaitMs = 0;
    t.retryDelayMs = 0;
    return t;
}

std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QByteArray Image(size_t length, uint8_t seed)
{
    QByteArray image(qsizetype(length), '\0');
    for (size_t i = 0; i < length; ++i)
        image[qsizetype(i)] = char(uint8_t(seed + i * 31 + i / 7));
    return image;
}

// An image of that length whose version tag (zero-terminated) ends five bytes before its end,
// as a firmware build places it; an image too short for that is the tag alone.
QByteArray TaggedImage(size_t length, uint8_t seed, const QByteArray& tag = "SWH1.29")
{
    if (size_t(tag.size()) + 6 > length)
        return tag.left(qsizetype(length));
    QByteArray image = Image(length, seed);
    image.replace(qsizetype(length) - tag.size() - 5, tag.size() + 1, tag + '\0');
    return image;
}

} // namespace

// ---- Pure helpers -------------------------------------------------------------------------------

TEST(LogAreaTest, PositionPageStaysInsideTheArea)
{
    struct Case {
        uint32_t position;
        int page;
    };
    const Case cases[] = {
        {0, 21}, {480 * 21 + 31, 21}, {480 * 300 + 132, 300}, {480 * 546 + 200, 546},
        {480 * 547, 546}, {0xFFFFFFFFu, 546},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogArea::PositionPage(c.position), c.page) << c.position;
}

TEST(LogAreaTest, FormatClassBoundaries)
{
    const std::pair<uint32_t, int> cases[] = {{0, 0}, {49, 0}, {50, 1}, {79, 1}, {80, 2}, {98, 2}, {99, 3}, {119, 3}};
    for (auto [version, formatClass] : cases)
        EXPECT_EQ(LogArea::FormatClass(version), formatClass) << version;
}

TEST(FirmwareImageTest, VersionCharactersOfTheTag)
{
    struct Case {
        const char* name;
        QByteArray image;
        QByteArray version;
        bool named;   // the image names a version: it may be flashed
    };
    const Case cases[] = {
        {"no tag", QByteArray(500, 'x'), "129", false},
        {"tag with dots", QByteArray("abcSWH1.05\0rest", 15), "105", true},
        {"separator spelled out", QByteArray("SWH2HWSSWL21LWS\0", 16), "221", true},
        {"tag too close to the end", QByteArray("xxxxxSWH"), "129", false},
        {"tag ends the image", QByteArray("xxSWH3.4.5"), "345", true},
        {"text too short", QByteArray("SWH1.\0xxxx", 10), "129", false},
        {"letters for digits", QByteArray("SWHab1\0xx", 9), "ab1", false},
        {"the tag alone", QByteArray("SWH129"), "129", true},
        {"a text file", QByteArray("Hello, detector\r\n").repeated(250), "129", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirmwareImage::VersionCharacters(c.image), c.version) << c.name;
        EXPECT_EQ(FirmwareImage::HasVersion(c.image), c.named) << c.name;
    }
}

TEST(FirmwareImageTest, BlockFramesCarryNumberDataAndChecksum)
{
    const QByteArray image = Image(385, 7);
    EXPECT_EQ(FirmwareImage::BlockCount(384), 1u);
    EXPECT_EQ(FirmwareImage::BlockCount(385), 2u);
    const QByteArray second = FirmwareImage::BlockFrame(image, 1);
    ASSERT_EQ(second.size(), 392);
    EXPECT_EQ(uint8_t(second[0]), 0xB0);
    EXPECT_EQ(uint8_t(second[1]), 0xA0);
    EXPECT_EQ(uint8_t(second[2]), 1);
    EXPECT_EQ(uint8_t(second[3]), 0);
    EXPECT_EQ(second[4], image[384]);
    EXPECT_EQ(second.mid(5, 383), QByteArray(383, '\0'));
    const uint32_t crc = g_crc32.Calc(second.constData(), 388);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uint8_t(second[388 + i]), uint8_t(crc >> (8 * i)));
}

// ---- Log download -------------------------------------------------------------------------------

TEST_F(ProcedureTest, LogDownloadReadsTheAreaInOrderAroundThePosition)
{
    const std::vector<SimLogRecord> written = board->setLog(300, 280, 1767225600);
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        procOwner.pages.clear();
        procOwner.procedures.clear();
        start(NoWaits());
        procSession->Procedures().logForward = forward;
        const int lastLinesBefore = linesWith(QStringLiteral("Получен блок №526 из 526"));
        const int firstLinesBefore = linesWith(QStringLiteral("Получен блок №1 из 526"));
        ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_READ_LOG));
        EXPECT_EQ(procOwner.protocol(GOP_READ_LOG), (std::vector<int>{0, 1}));
        EXPECT_EQ(procSession->Procedures().logResult, 1);
        const std::vector<int> expected = forward ? Concat(Pages(301, 546), Pages(21, 300))
                                                  : Concat(Pages(299, 21), Pages(546, 300));
        EXPECT_EQ(procOwner.pages, expected);
        EXPECT_FALSE(board->inBootloader());
        // The progress lines count up to the pages read and never name a total below them.
        EXPECT_EQ(linesWith(QStringLiteral("Получен блок №526 из 526")) - lastLinesBefore, 1);
        EXPECT_EQ(linesWith(QStringLiteral("Получен блок №1 из 526")) - firstLinesBefore, 1);

        std::vector<uint32_t> times;
        {
            auto lock = procSession->LockState();
            for (const DEVICE_LOG_RECORD& r : procSession->State().logRecords)
                times.push_back(r.deviceTime);
        }
        std::vector<uint32_t> simTimes;
        for (const SimLogRecord& r : written)
            simTimes.push_back(r.time);
        if (!forward)
            std::reverse(simTimes.begin(), simTimes.end());
        if (forward) {
            EXPECT_EQ(times, simTimes);   // oldest first
        } else {
            // Newest first, but the position's own page comes last.
            ASSERT_EQ(times.size(), simTimes.size());
            const size_t perPage = 15;
            std::rotate(simTimes.begin(), simTimes.begin() + perPage, simTimes.end());
            EXPECT_EQ(times, simTimes);
        }
        auto lock = procSession->LockState();
        const DEVICE_LOG_RECORD& first = procSession->State().logRecords.first();
        EXPECT_DOUBLE_EQ(first.o2, (forward ? written.front().o2 : written[written.size() - 16].o2) / 10.0);
        lock.unlock();
        procSession.reset();
    }
}

TEST_F(ProcedureTest, LogPositionOutsideTheAreaReadsOnlyTheArea)
{
    const uint32_t positions[] = {0xFFFFFFFFu, 0, 480u * 5000u};
    for (uint32_t position : positions) {
        SCOPED_TRACE(position);
        board->setLog(100, 50, 1767225600);
        detector->setStored(51, {uint8_t(position), uint8_t(position >> 8), uint8_t(position >> 16), uint8_t(position >> 24)});
        const size_t requestsBefore = board->pageRequests().size();
        procOwner.pages.clear();
        procOwner.procedures.clear();
        start(NoWaits());
        ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_READ_LOG));
        EXPECT_EQ(procSession->Procedures().logResult, 1);
        std::vector<int> sorted = procOwner.pages;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, Pages(21, 546));   // every area page once, none outside
        const std::vector<uint32_t> requests = board->pageRequests();
        for (size_t i = requestsBefore; i < requests.size(); ++i) {
            EXPECT_GE(requests[i], LogArea::PageAddress(21));
            EXPECT_LE(requests[i], LogArea::PageAddress(546));
        }
        procSession.reset();
    }
}

// Before it wakes the bootloader, the download reads what the detector tells of its log: the
// firmware's version gives the records' format, and the log is shown compact unless a
// manufacturer reads records of a format above the first; the sensor types are read only when
// the session lacks them, and the log's position last. The order of the pages is the one asked.
TEST_F(ProcedureTest, ALogDownloadReadsTheDetectorFirstAndAsksOnlyWhatTheSessionLacks)
{
    struct Case {
        const char* name;
        uint32_t version;
        bool manufacturer;
        bool forward;
        bool typesRead;   // by the session before the download
        int formatClass;
        bool compact;
    };
    const Case cases[] = {
        {"2.19 for a manufacturer, forward", 119, true, true, false, 3, false},
        {"1.29 for a manufacturer, backward", 29, true, false, true, 0, true},
        {"1.60 for a technician", 60, false, true, false, 1, true},
    };
    board->setLog(30, 10, 1767225600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detector->setIdentity(detector->identity().atVersion(c.version));
        procOwner.procedures.clear();
        start(NoWaits());
        procSession->SetManufacturerMode(c.manufacturer);
        if (c.typesRead) {
            // Of this detector: a serial that the download's read finds changed would forget them.
            ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
            ASSERT_TRUE(runCommand(NfcCmd::GetSensStatus));
        }
        settle();
        procSession->Procedures().logForward = c.forward;
        const size_t first = detector->requestCount();
        ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_READ_LOG));
        EXPECT_EQ(procSession->Procedures().logResult, 1);

        // What the detector's program was asked: the download's reads, then the reconnect's
        // device information.
        std::vector<uint32_t> asked;
        const std::vector<SimDetectorRequest> all = detector->requests();
        for (size_t i = first; i < all.size(); ++i)
            asked.push_back(all[i].code);
        std::vector<uint32_t> expected = {NfcCmd::GetDeviceInfo};
        if (!c.typesRead)
            expected.push_back(NfcCmd::GetSensStatus);
        expected.push_back(NfcCmd::GetLogPosition);
        ASSERT_GT(asked.size(), expected.size());
        EXPECT_EQ(std::vector<uint32_t>(asked.begin(), asked.begin() + qsizetype(expected.size())), expected);
        EXPECT_TRUE(std::all_of(asked.begin() + qsizetype(expected.size()), asked.end(),
                                [](uint32_t code) { return code == NfcCmd::GetDeviceInfo; }));
        EXPECT_EQ(procSession->Procedures().logAppend, c.compact);
        ASSERT_FALSE(procOwner.pages.empty());
        EXPECT_EQ(procOwner.pages.front(), c.forward ? 31 : 29) << "the page after or before the position's";
        {
            auto lock = procSession->LockState();
            EXPECT_EQ(procSession->State().logFormatClass, c.formatClass);
            EXPECT_EQ(procSession->State().logInPageOrder, c.forward);
        }
        procOwner.pages.clear();
        procSession.reset();
    }
}

TEST_F(ProcedureTest, LogPageWithBadChecksumIsRetriedThenGivesUp)
{
    struct Case {
        int times;
        int result;
    };
    for (const Case& c : {Case{1, 1}, Case{24, 0}}) {
        SCOPED_TRACE(c.times);
        board->setLog(300, 280, 1767225600);
        SimBoardFaults faults;
        faults.corruptPage = 25;
        faults.corruptPageTimes = c.times;
        board->setFaults(faults);
        procOwner.pages.clear();
        procOwner.procedures.clear();
        procOwner.records.clear();
        start(NoWaits());
        ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
        ASSERT_TRUE(finish(GOP_READ_LOG));
        EXPECT_EQ(procSession->Procedures().logResult, c.result);
        EXPECT_EQ(std::count(procOwner.pages.begin(), procOwner.pages.end(), 25), c.result);
        EXPECT_EQ(procOwner.pages.size(), c.result == 1 ? 526u : size_t(546 - 300 + 25 - 21));   // earlier pages kept
        EXPECT_EQ(linesWith(LoadStr(179)), c.result == 1 ? 0 : 1);
        EXPECT_FALSE(board->inBootloader());
        procSession.reset();
    }
}

TEST_F(ProcedureTest, LogDownloadAbortedMidwayReconnectsAndRestoresTheTimings)
{
    board->setLog(300, 280, 1767225600);
    const DetectorTimings timings = NoWaits();
    start(timings);
    ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return procOwner.pages.size() >= 10; }));
    procSession->Abort();
    ASSERT_TRUE(finish(GOP_READ_LOG));
    EXPECT_EQ(procSession->Procedures().logResult, 2);
    EXPECT_LT(procOwner.pages.size(), 526u);
    EXPECT_EQ(linesWith(LoadStr(201)), 1);
    EXPECT_FALSE(board->inBootloader());   // the leave request went out
    EXPECT_EQ(procSession->Timings().answerDelayMs, timings.answerDelayMs);
    EXPECT_EQ(procSession->Timings().deviceWaitMs, timings.deviceWaitMs);
    EXPECT_TRUE(runCommand(NfcCmd::GetDeviceInfo));   // the detector answers again
}

TEST_F(ProcedureTest, AfterAWholeDownloadTheDetectorAnswersTheFirstGetDeviceInfo)
{
    // The last page leaves the field off: the leave request must still reach the bootloader.
    board->setLog(300, 280, 1767225600);
    start(NoWaits());
    ASSERT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
    ASSERT_TRUE(finish(GOP_READ_LOG));
    EXPECT_EQ(procSession->Procedures().logResult, 1);
    EXPECT_FALSE(board->inBootloader());
    EXPECT_EQ(linesWith(LoadStr(140)), 0);   // no command of the reconnect failed
    EXPECT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
    EXPECT_EQ(linesWith(LoadStr(140)), 0);
}

// The detector as the program's simulated docks carry it keeps a log of the air it breathes.
class ProgramDetectorLogTest : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        board = SimDetectorBoard::ProgramDetector(detector, 3);
        tag->setFirmware(board);
    }

    QList<DEVICE_LOG_RECORD> download()
    {
        procOwner.procedures.clear();
        start(NoWaits());
        EXPECT_TRUE(procSession->StartLogRead(procSession->GetDetector()));
        EXPECT_TRUE(finish(GOP_READ_LOG));
        EXPECT_EQ(procSession->Procedures().logResult, 1);
        auto lock = procSession->LockState();
        return procSession->State().logRecords;
    }
};

TEST_F(ProgramDetectorLogTest, CleanAirAtTheLogPeriodUpToNowWithOneBumpTest)
{
    const QList<DEVICE_LOG_RECORD> log = download();
    const SimDetectorIdentity id = detector->identity();
    ASSERT_EQ(log.size(), SimDetectorBoard::ProgramLogRecords);
    EXPECT_LE(log.last().deviceTime, id.clock);
    EXPECT_GE(log.last().deviceTime + 60, id.clock);   // the newest was written when the log began
    const int bumpFirst = log.size() - 1 - SimDetectorBoard::ProgramBumpAgo;
    double o2Low = 100, coHigh = 0, h2sHigh = 0, ch4High = 0;
    for (int i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        const DEVICE_LOG_RECORD& r = log[i];
        if (i > 0) {
            EXPECT_EQ(r.deviceTime - log[i - 1].deviceTime, uint32_t(id.logPeriod));
        }
        EXPECT_NEAR(r.status, 22, 1.5);              // air temperature, °C
        EXPECT_NEAR(r.value32, 101300, 100);         // pressure, Pa
        EXPECT_NEAR(r.feature1Value, 390, 3);        // battery x 100
        EXPECT_LT(int16_t(r.feature7Word), -80);     // RSSI, dBm
        EXPECT_GT(int8_t(r.feature7Byte), 0);        // SNR, dB
        const bool bump = i >= bumpFirst && i < bumpFirst + SimDetectorBoard::BumpRecords + 8;
        if (!bump) {
            EXPECT_NEAR(r.o2, 20.9, 0.3);
            EXPECT_EQ(r.co, 0);
            EXPECT_EQ(r.h2s, 0);
            EXPECT_EQ(r.ch4, 0);
        }
        o2Low = std::min(o2Low, r.o2);
        coHigh = std::max(coHigh, r.co);
        h2sHigh = std::max(h2sHigh, r.h2s);
        ch4High = std::max(ch4High, r.ch4);
    }
    // The bump test's gas reached the sensors.
    EXPECT_NEAR(o2Low, SimDetectorBoard::BumpGas[0], 0.5);
    EXPECT_NEAR(coHigh, SimDetectorBoard::BumpGas[1], 6);
    EXPECT_NEAR(h2sHigh, SimDetectorBoard::BumpGas[2], 2);
    EXPECT_NEAR(ch4High, SimDetectorBoard::BumpGas[3], 0.05);
    // It lies where the board put it: the first record under gas is the bump's first.
    EXPECT_EQ(log[bumpFirst - 1].co, 0);
    EXPECT_GT(log[bumpFirst].co, 10);
}

TEST_F(ProgramDetectorLogTest, TheDetectorGoesOnLoggingAndClearingErasesTheLog)
{
    SimDetectorIdentity id = detector->identity();
    id.logPeriod = 1;
    detector->setIdentity(id);
    board->keepEventLog(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    const QList<DEVICE_LOG_RECORD> log = download();
    ASSERT_GE(log.size(), 6);   // the four and the two seconds since
    for (int i = 1; i < log.size(); ++i)
        EXPECT_EQ(log[i].deviceTime - log[i - 1].deviceTime, 1u) << i;
    EXPECT_LE(log.last().deviceTime, detector->identity().clock);

    // Cleared, the log holds only what was written since.
    const uint32_t clearedAt = detector->identity().clock;
    EXPECT_TRUE(runCommand(NfcCmd::ClearLogByte));
    const QList<DEVICE_LOG_RECORD> after = download();
    EXPECT_LE(after.size(), 1);
    for (const DEVICE_LOG_RECORD& r : after)
        EXPECT_GE(r.deviceTime, clearedAt);
}

// ---- Firmware update ----------------------------------------------------------------------------

class FirmwareUpdateTest : public ProcedureTest {
protected:
    void SetUp() override
    {
        ProcedureTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString write(const QByteArray& image)
    {
        const QString path = dir.filePath(QStringLiteral("image%1.bin").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        return path;
    }

    int update(const QString& path)
    {
        procOwner.procedures.clear();
        procSession->Procedures().firmwarePath = path;
        EXPECT_TRUE(procSession->StartFirmwareUpdate(procSession->GetDetector()));
        EXPECT_TRUE(finish(GOP_FIRMWARE_UPDATE));
        EXPECT_EQ(procOwner.protocol(GOP_FIRMWARE_UPDATE), (std::vector<int>{0, 1}));
        return procSession->Procedures().firmwareResult;
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(FirmwareUpdateTest, ImageArrivesByteExactAndTheDetectorRestartsWithItsVersion)
{
    struct Case {
        size_t length;
        QByteArray tag;
        uint32_t version;
    };
    const Case cases[] = {{6, "SWH130", 30}, {384, "SWH2.21", 121}, {385, "SWH1.29", 29}, {1000, "SWH1.07", 7}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray image = TaggedImage(c.length, uint8_t(c.length), c.tag);
        ASSERT_EQ(size_t(image.size()), c.length);
        EXPECT_EQ(update(write(image)), 1);
        const std::vector<uint8_t> flash = board->programFlash();
        const size_t blocks = (c.length + 383) / 384;
        EXPECT_TRUE(SameBytes(image, flash));
        EXPECT_TRUE(std::all_of(flash.begin() + long(c.length), flash.begin() + long(blocks * 384),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(flash[blocks * 384], 0xFF);   // nothing past the last block
        EXPECT_FALSE(board->inBootloader());
        EXPECT_EQ(procSession->GetFirmwareVersion(), c.version);
        EXPECT_EQ(linesWith(LoadStr(186)), int(&c - cases) + 1);
        auto lock = procSession->LockState();
        EXPECT_EQ(procSession->State().settings.u8(DEVICE_SETTINGS::SettingsRead), 0);   // read flags cleared
    }
}

TEST_F(FirmwareUpdateTest, LostAcknowledgementAndSlowEraseAreWaitedOut)
{
    SimBoardFaults faults;
    faults.lostAckBlock = 1;
    faults.lostAckTimes = 1;
    faults.eraseLooks = 5;
    board->setFaults(faults);
    start();
    const QByteArray image = TaggedImage(384 * 3 + 10, 3);
    EXPECT_EQ(update(write(image)), 1);
    EXPECT_EQ(board->erases(), 1);
    EXPECT_EQ(board->framesReceived(0), 1);
    EXPECT_EQ(board->framesReceived(1), 2);   // sent again, stored once in place
    EXPECT_EQ(board->framesReceived(3), 1);
    const std::vector<uint8_t> flash = board->programFlash();
    EXPECT_TRUE(SameBytes(image, flash));
}

TEST_F(FirmwareUpdateTest, UnusableImagesAreRefusedBeforeTheReaderIsTouched)
{
    enum class Kind { File, Missing, Fifo, Folder };
    struct Case {
        const char* name;
        QByteArray image;
        Kind kind;
        unsigned message;
    };
    QByteArray text;
    while (text.size() < 4602)
        text += "Журнал работы прибора: калибровка, проверка, замена датчика.\r\n";
    text.truncate(4602);
    const Case cases[] = {
        {"empty", {}, Kind::File, 12101},
        {"three bytes", "abc", Kind::File, 12101},
        {"missing", {}, Kind::Missing, 12101},
        // One byte past the whole frames that fit the flash: its last frame would not.
        {"one frame more than the flash takes", TaggedImage(DetectorFlash::MaximumImageBytes + 1, 1), Kind::File, 12102},
        {"the flash's own size", TaggedImage(DetectorFlash::ProgramBytes, 1), Kind::File, 12102},
        {"larger than the flash", TaggedImage(DetectorFlash::ProgramBytes + 1, 1), Kind::File, 12102},
        {"a text file", text, Kind::File, 12112},
        {"an image without its tag", Image(4 * 384, 2), Kind::File, 12112},
        {"a tag of letters", TaggedImage(384, 2, "SWHa.bc"), Kind::File, 12112},
        {"four bytes", "abcd", Kind::File, 12112},
        // Opening a FIFO for reading waits for a writer that never comes.
        {"a FIFO", {}, Kind::Fifo, 12113},
        {"a folder", {}, Kind::Folder, 12113},
    };
    DetectorTimings timings = Fast();
    timings.watchIntervalMs = 0;   // no look at the tag while the session rests: only the update could write
    start(timings);
    ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
    const double quality = procSession->GetLinkQuality();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = dir.filePath(QStringLiteral("special%1").arg(++n));
        if (c.kind == Kind::File)
            path = write(c.image);
        if (c.kind == Kind::Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        if (c.kind == Kind::Folder) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        const int reports = dock->outputReportCount();
        procOwner.procedures.clear();
        procSession->Procedures().firmwarePath = path;
        ASSERT_TRUE(procSession->StartFirmwareUpdate(procSession->GetDetector()));
        const bool ended = finish(GOP_FIRMWARE_UPDATE, 20000);
        if (!ended && c.kind == Kind::Fifo) {
            // The update waits in the open: a writer that comes and goes lets it go on.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            finish(GOP_FIRMWARE_UPDATE);
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(procSession->Procedures().firmwareResult, 0);
        EXPECT_EQ(dock->outputReportCount(), reports);
        EXPECT_EQ(board->erases(), 0);
        EXPECT_GE(linesWith(LoadStr(c.message)), 1);
        // Nothing was exchanged: the link is as good as it was.
        EXPECT_DOUBLE_EQ(procSession->GetLinkQuality(), quality);
    }
    EXPECT_EQ(linesWith(LoadStr(187)), int(std::size(cases)));
}

TEST_F(FirmwareUpdateTest, TheLargestImageFillsTheFlashWithWholeFrames)
{
    // 682 frames of 98 tag blocks: without the waits after each block write.
    DetectorTimings timings = NoWaits();
    timings.firmwarePostWriteDelayMs = timings.firmwareErasePostWriteDelayMs = 0;
    timings.firmwareAckWaitMs = 0;
    start(timings);
    const QByteArray image = TaggedImage(DetectorFlash::MaximumImageBytes, 5);
    EXPECT_EQ(update(write(image)), 1);
    const size_t blocks = DetectorFlash::MaximumImageBytes / DetectorFlash::BlockBytes;
    EXPECT_EQ(board->framesReceived(int(blocks - 1)), 1);
    const std::vector<uint8_t> flash = board->programFlash();
    EXPECT_TRUE(SameBytes(image, flash));
    EXPECT_FALSE(board->inBootloader());
    EXPECT_EQ(linesWith(LoadStr(186)), 1);
}

TEST_F(FirmwareUpdateTest, UpdateWithoutADetectorAfterwardsIsAFailure)
{
    struct Case {
        const char* name;
        bool unplug;
    };
    for (const Case& c : {Case{"dock unplugged midway", true}, Case{"bootloader never leaves", false}}) {
        SCOPED_TRACE(c.name);
        procOwner.records.clear();
        start();
        SimBoardFaults faults;
        faults.neverLeave = !c.unplug;
        board->setFaults(faults);
        if (c.unplug) {
            SimDockFaults dockFaults;
            dockFaults.unplugOnOutputReport = 200;
            dock->setFaults(dockFaults);
        }
        EXPECT_EQ(update(write(TaggedImage(384 * 4, 9))), 0);
        EXPECT_EQ(linesWith(LoadStr(186)), 0);
        EXPECT_EQ(linesWith(LoadStr(c.unplug ? 187 : 12103)), 1);
        procSession.reset();
        if (c.unplug) {
            dock = station->plugDock();
            dock->lay(tag);
        }
    }
}

// A step that fails while its detector lies there names its own reason, for the group's line of
// the reader and after "Ошибка прошивки" in the log. A detector whose erase began is told as left
// in its bootloader, to be flashed once more, and the same image finishes it.
TEST_F(FirmwareUpdateTest, AStepThatFailsOnItsDetectorSaysWhyAndTheSameImageFinishesIt)
{
    struct Case {
        const char* name;
        SimBoardFaults faults;
        QString reason;
    };
    SimBoardFaults slowErase;
    slowErase.eraseLooks = 1000000;   // never within the update's rounds
    SimBoardFaults lostAck;
    lostAck.lostAckBlock = 1;
    lostAck.lostAckTimes = 1000000;
    const Case cases[] = {
        {"the erase is never done", slowErase, LoadStr(12106)},
        {"the second frame is never acknowledged", lostAck,
         LoadStr(12107).replace(QStringLiteral("%u"), QStringLiteral("2"))},
    };
    DetectorTimings timings = Fast();
    timings.firmwareEraseRounds = 3;
    timings.firmwareBlockRounds = 2;
    start(timings);
    ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
    const QByteArray image = TaggedImage(384 * 3, 4);
    const QString path = write(image);
    const QString left = LoadStr(12117).replace(QStringLiteral("%s"), QStringLiteral("1001"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        procOwner.records.clear();
        board->setFaults(c.faults);
        EXPECT_EQ(update(path), 0);
        EXPECT_EQ(procSession->Procedures().resultText, c.reason);
        ASSERT_EQ(redLines().size(), 1) << redLines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(redLines()[0].endsWith(LoadStr(187) + QStringLiteral(": ") + c.reason))
            << redLines()[0].toStdString();
        EXPECT_EQ(linesWith(left), 1);
        EXPECT_EQ(linesWith(LoadStr(186)), 0);
        EXPECT_TRUE(board->inBootloader());
        const std::vector<CNFC_Device::LeftInBootloader> held = procSession->DetectorsInBootloader();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].serial, 1001u);
        EXPECT_EQ(held[0].imagePath, path);

        board->setFaults({});
        EXPECT_EQ(update(path), 1);
        EXPECT_FALSE(board->inBootloader());
        EXPECT_TRUE(procSession->DetectorsInBootloader().empty());
        EXPECT_TRUE(SameBytes(image, board->programFlash()));
    }
}

// A stop that comes while the update waits for a block's acknowledgement (the wait a
// technician's "Да" to a run for all most often meets) says only that the update stopped, and
// measures nothing of the link: its quality stays as the update's exchanges left it.
TEST_F(FirmwareUpdateTest, AStopWhileABlockIsAcknowledgedIsNoFailureOfTheLink)
{
    DetectorTimings timings = Fast();
    timings.firmwareAckWaitMs = 600000;   // ended only by the stop
    start(timings);
    const QString image = write(TaggedImage(384 * 3, 5));
    procOwner.records.clear();
    procSession->Procedures().firmwarePath = image;
    ASSERT_TRUE(procSession->StartFirmwareUpdate(procSession->GetDetector()));
    // The first frame is in: the update waits for its acknowledgement.
    ASSERT_TRUE(PumpUntil([&] { return board->framesReceived(0) > 0; }));
    const double quality = procSession->GetLinkQuality();
    const int flashes = procOwner.count(WM_MV_EXCHANGE_FAILED);
    procSession->Abort();
    ASSERT_TRUE(finish(GOP_FIRMWARE_UPDATE));
    EXPECT_EQ(procSession->Procedures().firmwareResult, 0);
    ASSERT_EQ(redLines().size(), 1) << redLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(redLines()[0].endsWith(LoadStr(12109))) << redLines()[0].toStdString();
    EXPECT_DOUBLE_EQ(procSession->GetLinkQuality(), quality);
    EXPECT_EQ(procOwner.count(WM_MV_EXCHANGE_FAILED), flashes);
}

// While a firmware update or a log download talks to the bootloader between its commands, a
// command that a page or a timer posts (the radio page's repeated read, a page shown just
// before the procedure began) is refused: it would go into the procedure's exchanges, fail its
// attempts and count them against the link. Once the procedure has ended, commands run again.
TEST_F(FirmwareUpdateTest, ACommandOfAnotherThreadIsRefusedWhileTheBootloaderIsInUse)
{
    struct Case {
        const char* name;
        int kind;
    };
    board->setLog(20, 10, 1767225600);
    start(NoWaits());
    const QString image = write(TaggedImage(384 * 2, 7));
    for (const Case& c : {Case{"firmware update", GOP_FIRMWARE_UPDATE}, Case{"log download", GOP_READ_LOG}}) {
        SCOPED_TRACE(c.name);
        procOwner.records.clear();
        procOwner.procedures.clear();
        const size_t settingsReads = requestsOf(NfcCmd::GetSettings).size();
        board->setGate(true);
        procSession->Procedures().firmwarePath = image;
        ASSERT_TRUE(c.kind == GOP_FIRMWARE_UPDATE ? procSession->StartFirmwareUpdate(procSession->GetDetector()) : procSession->StartLogRead(procSession->GetDetector()));
        ASSERT_TRUE(PumpUntil([&] { return board->waitingAtGate(); }));
        EXPECT_FALSE(procSession->PostCommand(procSession->GetDetector(), NfcCmd::GetSettings));
        board->setGate(false);
        ASSERT_TRUE(finish(c.kind));
        EXPECT_EQ(c.kind == GOP_FIRMWARE_UPDATE ? procSession->Procedures().firmwareResult
                                                : procSession->Procedures().logResult,
                  1);
        EXPECT_EQ(requestsOf(NfcCmd::GetSettings).size(), settingsReads);
        EXPECT_EQ(procOwner.count(WM_MV_EXCHANGE_FAILED), 0);
        EXPECT_TRUE(redLines().isEmpty()) << redLines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(runCommand(NfcCmd::GetSettings));
    }
}

// A detector lifted while its update writes: the update ends for that reason, and a detector laid
// once the update has seen the first one go is never written to.
TEST_F(FirmwareUpdateTest, AnUpdateEndsWithItsDetectorAndNeverWritesIntoTheNextOne)
{
    start();
    ASSERT_TRUE(runCommand(NfcCmd::GetDeviceInfo));
    const QString image = write(TaggedImage(384 * 6, 9));
    auto tagB = std::make_shared<SimTag>(SimTag::MakeUid(0x00B02002));
    SimDetectorIdentity idB = detector->identity();
    idB.serialNumber = 2002;
    auto detectorB = std::make_shared<SimDetector>(idB);
    tagB->setFirmware(detectorB);
    const auto imageB = tagB->snapshot();
    procOwner.records.clear();
    procOwner.procedures.clear();
    procSession->Procedures().firmwarePath = image;
    ASSERT_TRUE(procSession->StartFirmwareUpdate(procSession->GetDetector()));
    ASSERT_TRUE(PumpUntil([&] { return board->framesReceived(0) > 0; }));   // the first frame is in

    dock->lift();
    const QString lifted = LoadStr(14310);   // "Прибор снят с док-станции"
    ASSERT_TRUE(PumpUntil([&] { return linesWith(lifted) > 0; }));
    dock->lay(tagB);
    ASSERT_TRUE(finish(GOP_FIRMWARE_UPDATE));
    EXPECT_EQ(procSession->Procedures().firmwareResult, 0);
    EXPECT_EQ(procSession->Procedures().resultText, lifted);
    EXPECT_EQ(linesWith(lifted), 1);
    EXPECT_EQ(linesWith(LoadStr(187)), 1);   // "Ошибка прошивки"
    EXPECT_EQ(linesWith(LoadStr(186)), 0);
    DetectorFault fault = DetectorFault::None;
    for (const RecordingReceiver::Record& r : procOwner.of(WM_MV_PROCEDURE)) {
        if (r.result == 1)
            fault = r.fault;
    }
    EXPECT_EQ(fault, DetectorFault::DetectorLifted);
    EXPECT_TRUE(tagB->snapshot() == imageB) << "nothing was written into B's tag";
    EXPECT_EQ(detectorB->requestCount(), 0u);
}
