// The mailbox exchange on the reader's transport against a simulated detector: one command's
// request, wake and answer, byte for byte on the wire and in the detector's tag; what
// "delivered" means when the tag leaves at any report of the request; an answer that never
// comes ready; a detector whose bootloader runs.

#include "TransportFixture.h"

#include "link/MailboxExchange.h"
#include "link/TagMailbox.h"
#include "sim/SimDetectorBoard.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace {

QByteArray Bytes(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

TEST_F(TransportTest, OneCommandsExchangeIsByteExactOnTheWireAndInTheTag)
{
    const auto on = Report({0x01, 0x02, 0x02, 0x01, 0x0D});
    const auto off = Report({0x01, 0x02, 0x02, 0x00, 0x00});
    const auto write = [](uint8_t block, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        return Report({0x01, 0x04, 0x07, 0x02, 0x21, block, b0, b1, b2, b3});
    };
    const auto read = [](uint8_t group) { return Report({0x01, 0x04, 0x04, 0x02, 0x23, uint8_t(8 * group), 0x07, 0, 0, 0}); };
    std::vector<uint8_t> longAnswer(150);
    for (size_t i = 0; i < longAnswer.size(); ++i)
        longAnswer[i] = uint8_t(0x40 + i);
    const struct {
        const char* name;
        uint16_t code;
        QByteArray request;
        bool withCrc;
        std::vector<uint8_t> answerData;   // empty: the detector's own
        std::vector<uint8_t> finalImage;   // the request as the detector found it at its wake
        Reports reports;                   // field on, request, wake, answer groups, field off
        QByteArray answerExpected;         // the answer's data bytes
        int lastGroup;                     // of the groups read, the further ones included
    } cases[] = {
        // A frame answer of 150 bytes reaches group 5: the three groups past the first read are
        // read for its length byte.
        {"GetDeviceInfo with a long frame answer", 46, {}, false, longAnswer,
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x11, 0xD1, 0x01, 0x0D, 0x54, 0x02, 0x65, 0x6E, 0x06,
          0x00, 0x00, 0x00, 0x2E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00},
         {on, write(0, 0x00, 0x00, 0x00, 0x00), write(1, 0x03, 0x11, 0xD1, 0x01), write(2, 0x0D, 0x54, 0x02, 0x65),
          write(3, 0x6E, 0x00, 0x00, 0x00), write(4, 0x00, 0x2E, 0x00, 0x01), write(5, 0x00, 0x00, 0x00, 0xFE),
          write(6, 0x00, 0x00, 0x00, 0x00), write(3, 0x6E, 0x06, 0x00, 0x00), write(0, 0xE1, 0x40, 0xFF, 0x01), off, on,
          read(0), read(1), read(2), read(3), read(4), read(5), off},
         Bytes(longAnswer), 5},
        {"a switch with its CRC", 34, QByteArray("\x01\x02\x03", 3), true, {},
         {0xE1, 0x40, 0xFF, 0x01, 0x03, 0x18, 0xD1, 0x01, 0x14, 0x54, 0x02, 0x65, 0x6E, 0x0D, 0x00, 0x00,
          0x00, 0x22, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x1D, 0x80, 0xBC, 0x55, 0xFE, 0x00},
         {on, write(0, 0x00, 0x00, 0x00, 0x00), write(1, 0x03, 0x18, 0xD1, 0x01), write(2, 0x14, 0x54, 0x02, 0x65),
          write(3, 0x6E, 0x00, 0x00, 0x00), write(4, 0x00, 0x22, 0x00, 0x01), write(5, 0x00, 0x00, 0x00, 0x01),
          write(6, 0x02, 0x03, 0x1D, 0x80), write(7, 0xBC, 0x55, 0xFE, 0x00), write(3, 0x6E, 0x0D, 0x00, 0x00),
          write(0, 0xE1, 0x40, 0xFF, 0x01), off, on, read(0), read(1), read(2), off},
         QByteArray("\x01", 1), 2},
    };
    makeTransport();
    MailboxExchange mailbox(*transport);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.answerData.empty())
            detector->setAnswerData(c.code, c.answerData);
        const std::optional<TagMailbox::RequestImage> image = TagMailbox::BuildRequestImage(c.code, c.request, c.withCrc);
        ASSERT_TRUE(image);
        dock->clearRecordedOutputReports();

        int steps = 0;
        bool delivered = false;
        QByteArray answer;
        ASSERT_TRUE(transport->SwitchField(true));
        ASSERT_TRUE(mailbox.WriteRequest(*image, delivered, [&] { ++steps; }));
        EXPECT_TRUE(delivered);
        ASSERT_TRUE(mailbox.Wake(timings.deviceWaitMs, [&] { ++steps; }));
        const int lastGroup = TagMailbox::LastGroup(c.code, {});
        ASSERT_TRUE(mailbox.ReadAnswerGroups(answer, 0, lastGroup));
        ASSERT_TRUE(mailbox.ReadFurtherGroups(c.code, answer, lastGroup));
        ASSERT_TRUE(transport->SwitchField(false));
        // The answer read, the last step, is the session's to count.
        EXPECT_EQ(steps, MailboxExchange::Steps(*image) - 1);
        EXPECT_EQ(reports(), c.reports);
        EXPECT_EQ(retriesAsked.load(), 0);

        // What the detector took and answered.
        const auto requests = detector->requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().code, c.code);
        EXPECT_EQ(Bytes(requests.back().data), c.request);
        EXPECT_EQ(requests.back().withCrc, c.withCrc);
        EXPECT_EQ(requests.back().image, c.finalImage);
        EXPECT_TRUE(TagMailbox::CheckAnswer(c.code, answer, c.request));
        EXPECT_EQ(answer.size(), (c.lastGroup + 1) * 32 + 4);
        EXPECT_EQ(answer.mid(3, (c.lastGroup + 1) * 32), Bytes(tagBytes(0, size_t(c.lastGroup + 1) * 32)));
        EXPECT_EQ(answer.mid(27, c.answerExpected.size()), c.answerExpected);
    }
}

TEST_F(TransportTest, ATagThatLeavesDuringItsRequestIsDeliveredOnlyOnceTheImageIsWhole)
{
    // GetDeviceInfo: blocks 0..6 are reports 1..7 after the field is on, the length 8, the
    // capability container 9, the wake's field-off 10. The tag leaves as report n arrives; the
    // guard refuses the retry, as the session's look then finds no detector. Laid again, the
    // detector takes at its wake what its tag holds: the request only when it was delivered.
    const std::optional<TagMailbox::RequestImage> image = TagMailbox::BuildRequestImage(46, {}, false);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->lastBlock, 6);
    makeTransport();
    MailboxExchange mailbox(*transport);
    retryAllowed = false;
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        auto leaving = std::make_shared<SimTag>(SimTag::MakeUid(0x00A1B2C3));
        auto firmware = std::make_shared<SimDetector>();
        leaving->setFirmware(firmware);
        dock->setFaults({});
        dock->lay(leaving);
        ASSERT_TRUE(transport->SwitchField(true));
        SimDockFaults faults;
        faults.liftOnOutputReport = n;
        dock->setFaults(faults);
        retriesAsked = 0;

        bool delivered = false;
        EXPECT_EQ(mailbox.WriteRequest(*image, delivered), n > 8);
        EXPECT_EQ(delivered, n > 9);
        EXPECT_EQ(retriesAsked.load(), n <= 8 ? 1 : 0);
        ASSERT_TRUE(transport->SwitchField(false));
        EXPECT_EQ(dock->tag(), nullptr);
        EXPECT_EQ(firmware->requestCount(), 0u);

        dock->setFaults({});
        dock->lay(leaving);
        ASSERT_TRUE(transport->SwitchField(true));
        EXPECT_EQ(firmware->requestCount(), n > 9 ? 1u : 0u);
        ASSERT_TRUE(transport->SwitchField(false));
    }
}

// A GetDeviceInfo request delivered and its detector woken, the reports recorded afresh.
class WokenDetectorTest : public TransportTest {
protected:
    void requestAndWake()
    {
        const std::optional<TagMailbox::RequestImage> image = TagMailbox::BuildRequestImage(46, {}, false);
        ASSERT_TRUE(image);
        makeTransport();
        mailbox = std::make_unique<MailboxExchange>(*transport);
        bool delivered = false;
        ASSERT_TRUE(transport->SwitchField(true));
        ASSERT_TRUE(mailbox->WriteRequest(*image, delivered));
        ASSERT_TRUE(mailbox->Wake(timings.deviceWaitMs));
        dock->clearRecordedOutputReports();
    }

    // The group read's report.
    static std::vector<uint8_t> Read(int group)
    {
        return Report({0x01, 0x04, 0x04, 0x02, 0x23, uint8_t(8 * group), 0x07, 0x00, 0x00, 0x00});
    }

    std::unique_ptr<MailboxExchange> mailbox;
};

TEST_F(WokenDetectorTest, AnAnswerThatNeverComesReadyIsReadAsOftenAsTheTimingsSay)
{
    SimDetectorFaults faults;
    faults.neverReady = true;
    detector->setFaults(faults);
    ASSERT_NO_FATAL_FAILURE(requestAndWake());
    EXPECT_EQ(detector->requestCount(), 1u);

    QByteArray answer;
    EXPECT_FALSE(mailbox->ReadAnswerGroups(answer, 0, 2));
    // The tag answered each read, without its ready mark: the reads need no look between them.
    EXPECT_EQ(reports(), Reports(size_t(timings.readTries), Read(0)));
    EXPECT_EQ(retriesAsked.load(), 0);
}

TEST_F(WokenDetectorTest, ADetectorInItsBootloaderAnswersWithItsPatternReadAtOnce)
{
    // The bootloader answers the request written into block 0 with its answer pattern at tag
    // bytes 0..3 and never sets the ready mark: group 0 is read once and handed over as it is,
    // for the session to tell; the firmware never took the request.
    dock->lift();
    auto board = std::make_shared<SimDetectorBoard>(detector);
    tag->setFirmware(board);
    board->startInBootloader();
    dock->lay(tag);
    ASSERT_NO_FATAL_FAILURE(requestAndWake());

    QByteArray answer;
    const int lastGroup = TagMailbox::LastGroup(46, {});
    ASSERT_TRUE(mailbox->ReadAnswerGroups(answer, 0, lastGroup));
    Reports expected;
    for (int group = 0; group <= lastGroup; ++group)
        expected.push_back(Read(group));
    EXPECT_EQ(reports(), expected);
    EXPECT_EQ(answer.mid(3, 4), QByteArray("\xB1\x0A\xDE\xD0", 4));
    EXPECT_FALSE(TagMailbox::CheckAnswer(46, answer, {}));
    EXPECT_EQ(retriesAsked.load(), 0);
    EXPECT_TRUE(board->inBootloader());
    EXPECT_EQ(detector->requestCount(), 0u);
}
