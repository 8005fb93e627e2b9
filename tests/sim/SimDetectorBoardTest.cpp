// The simulated detector board on its own: the sensor model, and the bootloader driven through
// the tag as a reader's writes, reads and field switches reach it.

#include "sim/SimDetectorBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Copies the same four values to every set offset and leaves the other bytes zero, so a test gets
// the same result whichever of the sets the model picks for a gas.
std::vector<uint8_t> CoefficientImage(float initOfs, float initAmp, float tarOfs, float tarAmp)
{
    std::vector<uint8_t> image(232, 0);
    const float values[4] = {initOfs, initAmp, tarOfs, tarAmp};
    for (size_t set : SimSensorModel::SetOffsets)
        std::memcpy(image.data() + set, values, sizeof values);
    return image;
}

uint16_t U16(const std::array<uint8_t, 32>& sample, size_t at)
{
    return uint16_t(sample[at] | sample[at + 1] << 8);
}

// Plays the reader against a board without a dock. The tag holds the memory both sides share, and
// the helpers call the board's hooks by hand, so a test decides when the board gets to see a
// write, a read or a field switch.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { tag.setFirmware(board); }

    // A reader's Write Single Block, as the front end passes it on.
    void write(int block, std::array<uint8_t, 4> data)
    {
        // The bytes go into the memory first, because afterWrite tells the board only which block
        // changed and the board reads the content from the tag.
        tag.writeBlock(block, data);
        board->afterWrite(tag, block);
    }
    std::vector<uint8_t> readGroup0()
    {
        // The hook runs before the memory is read, so the board can still put its answer there.
        // Each call counts as one look by the reader, which matters while an erase is pending.
        board->beforeRead(tag, 0, 8);
        return tag.read(0, 32);
    }
    void writeFrame(uint16_t block, uint8_t fill, bool goodCrc)
    {
        // A frame is 4 bytes of header, 384 of data and 4 of CRC. The CRC covers the first 388
        // bytes and follows low byte first.
        std::vector<uint8_t> frame(392, fill);
        frame[0] = 0xB0;
        frame[1] = 0xA0;
        frame[2] = uint8_t(block);
        frame[3] = uint8_t(block >> 8);
        // Flipping one bit is enough to make the checksum wrong while the rest of the frame stays
        // whole.
        uint32_t crc = SimDetector::Crc32(frame.data(), 388) ^ (goodCrc ? 0u : 1u);
        for (int i = 0; i < 4; ++i)
            frame[size_t(388 + i)] = uint8_t(crc >> (8 * i));
        // The body goes in without the hook, and block 0 with the command comes last, so the board
        // finds the whole frame in place when it is told of the write.
        tag.write(4, frame.data() + 4, 388);
        write(0, {frame[0], frame[1], frame[2], frame[3]});
    }

    // The bootloader's image after a page request at address and a field switch.
    std::vector<uint8_t> requestLogPage(uint32_t address)
    {
        // Block 0 is cleared of any command before the upper address half goes into block 1; the
        // request bytes follow last, when the address is complete. For 48032, which is 0xBBA0, the
        // address bytes are A0 BB 00 00.
        write(0, {0, 0, uint8_t(address), uint8_t(address >> 8)});
        write(1, {uint8_t(address >> 16), uint8_t(address >> 24), 0, 0});
        write(0, {0xA2, 0xB2, uint8_t(address), uint8_t(address >> 8)});
        board->fieldOff(tag);
        board->fieldOn(tag);
        // The image is 4 bytes of header, the page's 480 bytes and 4 of CRC.
        return tag.read(0, 488);
    }
    // The page's 480 bytes, after a check of their CRC.
    std::vector<uint8_t> readLogPage(uint32_t address)
    {
        const std::vector<uint8_t> image = requestLogPage(address);
        uint32_t crc = 0;
        std::memcpy(&crc, image.data() + 484, 4);
        EXPECT_EQ(crc, SimDetector::Crc32(image.data() + 4, 480)) << "at " << address;
        return std::vector<uint8_t>(image.begin() + 4, image.begin() + 484);
    }

    std::shared_ptr<SimDetector> detector = std::make_shared<SimDetector>();
    // Built from the detector, so it has to be declared after it: members are initialized in the
    // order of their declaration.
    std::shared_ptr<SimDetectorBoard> board = std::make_shared<SimDetectorBoard>(detector);
    SimTag tag;
};

} // namespace

TEST(SimSensorModelTest, SampleFollowsTheCoefficientModel)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> coefficients;
        SimGas gas;
        bool coType3;
        uint16_t co;
    };
    // The reading is concentration plus sensor error, and the result is shown in tenths: 5.0 + 0.5
    // gives 55. With divisor 1 the tenths fall away, so 12.4 gives 12; 10000.0 would give 100000
    // and stops at 65535.
    const Case cases[] = {
        {"neutral set", CoefficientImage(0, 1, 0, 1), {5.0, 0.5}, false, 55},
        {"all four terms", CoefficientImage(1, 2, 3, 0.5f), {2.0, 0}, false, 45},   // ((2 + 1) x 2 + 3) x 0.5
        {"below zero shows zero", CoefficientImage(0, 1, -10, 1), {5.0, 0}, false, 0},
        {"type 3 sensor, divisor 1", CoefficientImage(0, 1, 0, 1), {12.4, 0}, true, 12},
        {"clamped to the word", CoefficientImage(0, 1, 0, 1), {10000.0, 0}, false, 65535},
    };
    for (const Case& c : cases) {
        const std::array<uint8_t, 32> sample = SimSensorModel::Sample(c.coefficients, {SimGas{}, c.gas, SimGas{}}, c.coType3, {});
        EXPECT_EQ(U16(sample, 2), c.co) << c.name;
        // The raw count ignores the coefficients: a reading of 5.5 gives 1055. The 10000.0 case
        // would give 101000 and is held at 65535 like the value.
        const double adc = 1000 + 10 * (c.gas.concentration + c.gas.sensorError);
        EXPECT_EQ(U16(sample, 18), uint16_t(std::min(65535.0, adc + 0.5))) << c.name;
    }
}

TEST_F(BoardTest, WakePatternStartsTheBootloaderWhichServesLogPages)
{
    const std::vector<SimLogRecord> records = board->setLog(100, 10, 1767225600);
    write(0, {0x12, 0x34, 0x56, 0x78});
    EXPECT_FALSE(board->inBootloader());   // anything else is no wake
    write(0, {0xB7, 0x1E, 0x0A, 0xDE});
    ASSERT_TRUE(board->inBootloader());
    EXPECT_EQ(tag.read(0, 4), (std::vector<uint8_t>{0xB1, 0x0A, 0xDE, 0xD0}));

    // Page 100 starts 32 bytes after 100 times the page size, at 48032.
    const uint32_t address = 480 * 100 + 32;
    const std::vector<uint8_t> image = requestLogPage(address);
    EXPECT_EQ(image[0], 0xA5);
    EXPECT_EQ(image[1], 0x5A);
    uint32_t crc = 0, time = 0;
    std::memcpy(&crc, image.data() + 484, 4);
    std::memcpy(&time, image.data() + 4, 4);
    EXPECT_EQ(crc, SimDetector::Crc32(image.data() + 4, 480));
    // A page holds 15 records and the log ends with page 100, so its first record is the fifteenth
    // from the end.
    EXPECT_EQ(time, records[records.size() - 15].time);   // the newest page's first record
    EXPECT_EQ(board->pageRequests(), std::vector<uint32_t>{address});
}

TEST_F(BoardTest, FramesAreStoredAndAcknowledgedOnlyWhenWhole)
{
    write(0, {0xB7, 0x1E, 0x0A, 0xDE});
    SimBoardFaults faults;
    faults.eraseLooks = 3;
    board->setFaults(faults);
    write(0, {0xC0, 0xD0, 0, 0});
    EXPECT_NE(readGroup0()[0], 0xC1);
    EXPECT_NE(readGroup0()[0], 0xC1);
    // Each look counts towards eraseLooks, so taking one call of readGroup0 out or adding one
    // would shift the moment the answer appears.
    EXPECT_EQ(readGroup0()[1], 0xD1);   // the third look finds the erase done
    EXPECT_EQ(board->erases(), 1);

    struct Case {
        const char* name;
        uint16_t block;
        bool goodCrc;
        bool acknowledged;
    };
    // The rows share one board and run in this order: block 2 still has to be stored after two
    // refused frames. Flash size divided by 384 is the first block number that no longer fits.
    const Case cases[] = {
        {"first block", 0, true, true},
        {"bad checksum", 1, false, false},
        {"past the flash", uint16_t(SimDetectorBoard::ProgramFlashBytes / 384), true, false},
        {"later block", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears block 0, so an acknowledgement left by the row before cannot be taken for this
        // one.
        write(0, {0, 0, 0, 0});
        writeFrame(c.block, uint8_t(0x40 + c.block), c.goodCrc);
        const std::vector<uint8_t> ack = readGroup0();
        const bool acknowledged = ack[0] == 0xB1 && ack[1] == 0xA1 && ack[2] == uint8_t(c.block) && ack[3] == uint8_t(c.block >> 8);
        EXPECT_EQ(acknowledged, c.acknowledged);
        EXPECT_EQ(board->framesReceived(c.block), c.acknowledged ? 1 : 0);
    }
    const std::vector<uint8_t> flash = board->programFlash();
    EXPECT_EQ(flash[0], 0x40);
    EXPECT_EQ(flash[384], 0xFF);   // the block with the bad checksum never arrived
    // The last byte of block 2, at 1151, shows that the block was stored to its end.
    EXPECT_EQ(flash[2 * 384 + 383], 0x42);
}

TEST_F(BoardTest, LeavingRestartsWithTheClosedImagesVersion)
{
    struct Case {
        const char* name;
        bool close;
        char version[4];
        uint8_t major, minor;
    };
    // The rows run on one detector, so the second and third expect 2.21 because the first left it
    // there. Only the last changes it again, with "107" read as 1.07.
    const Case cases[] = {
        {"closed image", true, "221", 2, 21},
        {"not closed", false, "", 2, 21},
        {"characters that are no number", true, "1x5", 2, 21},
        {"another closed image", true, "107", 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(0, {0xB7, 0x1E, 0x0A, 0xDE});
        write(0, {0xC0, 0xD0, 0, 0});
        readGroup0();   // the erase forgets an earlier closing
        if (c.close) {
            // The third character goes into block 1 first, since the write to block 0 carries the
            // closing command and the board takes all three from the tag then.
            write(1, {uint8_t(c.version[2]), 0, 0, 0});
            write(0, {0xE0, 0xF0, uint8_t(c.version[0]), uint8_t(c.version[1])});
            EXPECT_EQ(board->closingVersion(), std::string(c.version));
        }
        write(0, {0x55, 0x88, 0, 0});
        EXPECT_FALSE(board->inBootloader());
        EXPECT_EQ(detector->identity().firmwareMajor, c.major);
        EXPECT_EQ(detector->identity().firmwareMinor, c.minor);
    }
}

TEST_F(BoardTest, LogPagesNeverWrittenSinceTheLastEraseReadErased)
{
    const uint32_t firstTime = 1767225600;
    board->setLog(100, 10, firstTime);   // pages 91 to 100
    write(0, {0xB7, 0x1E, 0x0A, 0xDE});
    ASSERT_TRUE(board->inBootloader());
    const std::vector<uint8_t> erased(480, 0xFF);
    struct Case {
        const char* name;
        int page;
        bool written;
    };
    const Case cases[] = {
        {"the newest page", 100, true},
        {"the oldest page", 91, true},
        {"the page before the oldest", 90, false},
        {"the page after the newest", 101, false},
        {"the area's last page", 546, false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> page = readLogPage(uint32_t(480 * c.page + 32));
        if (!c.written) {
            EXPECT_EQ(page, erased) << c.name;
            continue;
        }
        uint32_t time = 0;
        std::memcpy(&time, page.data(), 4);
        // Records are a minute apart and 15 fill a page, so page 100 starts 9 x 15 x 60 = 8100
        // seconds after page 91.
        EXPECT_EQ(time, firstTime + uint32_t(c.page - 91) * 15 * 60) << c.name;
    }

    // A log set anew erases the area first: the pages of the old log read erased.
    board->setLog(30, 2, firstTime);
    EXPECT_EQ(readLogPage(480 * 100 + 32), erased) << "a page of the old log";
    EXPECT_NE(readLogPage(480 * 30 + 32), erased) << "the new log's newest page";
}
