// The reader's transport against the simulated dock: the reports it sends, byte for byte, what
// it makes of the answers, how often it tries again and when it asks its retry guard first.

#include "TransportFixture.h"

#include "link/DetectorWatch.h"

#include <QString>

#include <string>

namespace {

// A frame of the presence monitor's kind: its bytes, then CC to 64.
std::vector<uint8_t> Padded(std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> report(64, 0xCC);
    std::copy(bytes.begin(), bytes.end(), report.begin());
    return report;
}

const std::vector<uint8_t> kGetSystemInformation = Padded({0x01, 0x04, 0x02, 0x02, 0x2B});

SimDockFaults SilentReader()
{
    SimDockFaults faults;
    faults.silentReader = true;
    return faults;
}

SimDockFaults TagSilent()
{
    SimDockFaults faults;
    faults.noTag = true;
    return faults;
}

} // namespace

TEST_F(TransportTest, ABlockWriteAndAGroupReadAreByteExact)
{
    makeTransport();
    for (int block = 8; block < 16; ++block)
        tag->writeBlock(block, {uint8_t(block), uint8_t(0x10 + block), uint8_t(0x20 + block), uint8_t(0x30 + block)});

    ASSERT_TRUE(transport->SwitchField(true));
    EXPECT_TRUE(transport->FieldOn());
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(transport->WriteTagBlock(data, 9));
    EXPECT_TRUE(transport->IsTagResponse(0x04));
    EXPECT_EQ(tag->readBlock(9), (SimTag::Block{0x11, 0x22, 0x33, 0x44}));

    ASSERT_TRUE(transport->ReadTagBlocks(1, false));
    const ReaderTransport::ReaderAnswer& answer = transport->Answer();
    EXPECT_EQ(answer[0], 0x80);
    EXPECT_EQ(answer[1], 0x24);
    EXPECT_EQ(std::vector<uint8_t>(answer.begin() + 3, answer.begin() + 35), tagBytes(32, 32));

    const Reports expected = {
        Report({0x01, 0x02, 0x02, 0x01, 0x0D}),
        Report({0x01, 0x04, 0x07, 0x02, 0x21, 0x09, 0x11, 0x22, 0x33, 0x44}),
        Report({0x01, 0x04, 0x04, 0x02, 0x23, 0x08, 0x07, 0x00, 0x00, 0x00}),
    };
    EXPECT_EQ(reports(), expected);
    EXPECT_EQ(retriesAsked.load(), 0);
}

TEST_F(TransportTest, GroupZeroIsTakenOnlyWithItsReadyMark)
{
    // Group 0 carries the answer's ready mark (tag byte 18) or the bootloader's (bytes 0..1).
    // An answer not ready yet is read again; a bootloader that is not ready says so at once. A
    // running bootloader's answer pattern (bytes 0..3) is handed over at once to a command's
    // read, which tells it; it is no ready mark of the bootloader's.
    const struct {
        const char* name;
        SimTag::Block block0, block4;
        bool bootloader;
        bool taken;
        int reads;
    } cases[] = {
        {"the answer is ready", {0, 0, 0, 0}, {0, 0, 1, 0}, false, true, 1},
        {"the answer is not ready", {0, 0, 0, 0}, {0, 0, 0, 0}, false, false, 5},
        {"the bootloader is ready", {0xA5, 0x5A, 0, 0}, {0, 0, 0, 0}, true, true, 1},
        {"the bootloader is not ready", {0, 0, 0, 0}, {0, 0, 1, 0}, true, false, 1},
        {"the bootloader's mark is not the answer's", {0xA5, 0x5A, 0, 0}, {0, 0, 0, 0}, false, false, 5},
        {"a running bootloader's answer pattern", {0xB1, 0x0A, 0xDE, 0xD0}, {0, 0, 0, 0}, false, true, 1},
        {"the answer pattern is not the ready mark", {0xB1, 0x0A, 0xDE, 0xD0}, {0, 0, 0, 0}, true, false, 1},
        {"half the answer pattern", {0xB1, 0x0A, 0xDE, 0x00}, {0, 0, 0, 0}, false, false, 5},
    };
    makeTransport();
    ASSERT_TRUE(transport->SwitchField(true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tag->writeBlock(0, c.block0);
        tag->writeBlock(4, c.block4);
        dock->clearRecordedOutputReports();
        retriesAsked = 0;
        EXPECT_EQ(transport->ReadTagBlocks(0, c.bootloader), c.taken);
        EXPECT_EQ(reports(), Reports(size_t(c.reads), Report({0x01, 0x04, 0x04, 0x02, 0x23, 0x00, 0x07, 0x00, 0x00, 0x00})));
        // The tag answered every read: nothing to look at between them.
        EXPECT_EQ(retriesAsked.load(), 0);
    }
}

TEST_F(TransportTest, AMissingAnswerIsTriedAgainAsTheTimingsSayAskingTheGuardFirst)
{
    // The tries come from the owner's record as it stands at the call (a procedure sets its own).
    makeTransport();
    ASSERT_TRUE(transport->SwitchField(true));
    dock->setFaults(SilentReader());
    const uint8_t data[4] = {1, 2, 3, 4};
    for (int tries : {1, 3}) {
        SCOPED_TRACE(tries);
        timings.writeTries = tries;
        timings.readTries = tries;

        dock->clearRecordedOutputReports();
        retriesAsked = 0;
        EXPECT_FALSE(transport->WriteTagBlock(data, 5));
        EXPECT_EQ(reports(), Reports(size_t(tries), Report({0x01, 0x04, 0x07, 0x02, 0x21, 0x05, 1, 2, 3, 4})));
        EXPECT_EQ(retriesAsked.load(), tries - 1);
        // A read that timed out leaves zeros.
        EXPECT_EQ(transport->Answer(), ReaderTransport::ReaderAnswer{});

        dock->clearRecordedOutputReports();
        retriesAsked = 0;
        EXPECT_FALSE(transport->ReadTagBlocks(2, false));
        EXPECT_EQ(reports(), Reports(size_t(tries), Report({0x01, 0x04, 0x04, 0x02, 0x23, 0x10, 0x07, 0x00, 0x00, 0x00})));
        EXPECT_EQ(retriesAsked.load(), tries - 1);
    }
    EXPECT_EQ(tag->readBlock(5), (SimTag::Block{0, 0, 0, 0}));
}

TEST_F(TransportTest, ATagThatDoesNotAnswerIsTriedAgainOnlyWhileTheGuardAllows)
{
    // The reader answers that no tag responded: each next try asks the guard, whose "no" (the
    // session found another detector, or none) ends the block write or group read there.
    const struct {
        const char* name;
        bool allowed;
        int tries;
    } cases[] = {
        {"the guard allows every try", true, 5},
        {"the guard refuses the first retry", false, 1},
    };
    makeTransport();
    ASSERT_TRUE(transport->SwitchField(true));
    dock->setFaults(TagSilent());
    const uint8_t data[4] = {9, 8, 7, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        retryAllowed = c.allowed;

        dock->clearRecordedOutputReports();
        retriesAsked = 0;
        EXPECT_FALSE(transport->WriteTagBlock(data, 7));
        EXPECT_EQ(transport->Answer()[0], 0x87);
        EXPECT_FALSE(transport->IsTagResponse(0x04));
        EXPECT_EQ(reports().size(), size_t(c.tries));
        EXPECT_EQ(retriesAsked.load(), c.allowed ? c.tries - 1 : 1);

        dock->clearRecordedOutputReports();
        retriesAsked = 0;
        EXPECT_FALSE(transport->ReadTagBlocks(1, false));
        EXPECT_EQ(reports().size(), size_t(c.tries));
        EXPECT_EQ(retriesAsked.load(), c.allowed ? c.tries - 1 : 1);
    }
    EXPECT_EQ(tag->readBlock(7), (SimTag::Block{0, 0, 0, 0}));
    TagLook look;
    EXPECT_EQ(transport->GetTagSystemInfo(&look), 2);
    EXPECT_EQ(look.kind, TagLook::NoTag);
}

TEST_F(TransportTest, WithoutAReportEveryExchangeFails)
{
    enum class Without { Device, Opening, Abort };
    const struct {
        const char* name;
        Without without;
    } cases[] = {
        {"no device", Without::Device},
        {"a device never opened", Without::Opening},
        {"the abort event set", Without::Abort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        abort.reset();
        if (c.without == Without::Device) {
            transport = std::make_unique<ReaderTransport>(nullptr, timings, abort);
            dock->clearRecordedOutputReports();
            dock->setRecording(true);
        } else {
            makeTransport(c.without != Without::Opening);
        }
        if (c.without == Without::Abort)
            abort.set();
        EXPECT_EQ(transport->HasDevice(), c.without != Without::Device);
        const uint8_t data[4] = {1, 1, 1, 1};
        EXPECT_FALSE(transport->SwitchField(true));
        EXPECT_FALSE(transport->FieldOn());
        EXPECT_FALSE(transport->WriteTagBlock(data, 1));
        EXPECT_FALSE(transport->ReadTagBlocks(0, false));
        EXPECT_EQ(transport->CheckReader(), 0);
        EXPECT_EQ(transport->GetTagSystemInfo(), 0);
        EXPECT_EQ(transport->LookAtTag().kind, TagLook::NoAnswer);
        EXPECT_TRUE(reports().empty());
        if (c.without == Without::Abort) {
            EXPECT_FALSE(transport->Wait(60000));
        }
    }
}

TEST_F(TransportTest, ALookSwitchesTheFieldOnOnlyWhenItIsOff)
{
    makeTransport();
    ASSERT_FALSE(transport->FieldOn());
    TagLook look = transport->LookAtTag();
    EXPECT_EQ(look.kind, TagLook::Tag);
    EXPECT_EQ(look.uid, QStringLiteral("e0024d5600a1b2c3"));
    EXPECT_TRUE(transport->FieldOn());
    EXPECT_EQ(transport->LookAtTag().kind, TagLook::Tag);
    EXPECT_EQ(reports(), (Reports{Report({0x01, 0x02, 0x02, 0x01, 0x0D}), kGetSystemInformation, kGetSystemInformation}));

    // A look that gets no answer tells nothing, and the field is taken for off: the reader may
    // have restarted. The next look switches it on again.
    dock->setFaults(SilentReader());
    dock->clearRecordedOutputReports();
    EXPECT_EQ(transport->LookAtTag().kind, TagLook::NoAnswer);
    EXPECT_FALSE(transport->FieldOn());
    dock->setFaults({});
    EXPECT_EQ(transport->LookAtTag().kind, TagLook::Tag);
    EXPECT_EQ(reports(), (Reports{kGetSystemInformation, Report({0x01, 0x02, 0x02, 0x01, 0x0D}), kGetSystemInformation}));

    // The reader's word that no tag answered leaves the field on.
    dock->lift();
    EXPECT_EQ(transport->LookAtTag().kind, TagLook::NoTag);
    EXPECT_TRUE(transport->FieldOn());
    dock->lay(tag);
    EXPECT_EQ(transport->GetTagSystemInfo(&look), 1);
    EXPECT_EQ(look.uid, QStringLiteral("e0024d5600a1b2c3"));
}

TEST_F(TransportTest, TheReaderCheckSendsTheControllerCommandsThenTheEcho)
{
    const struct {
        const char* name;
        bool silent;
        int result;
    } cases[] = {
        {"a reader that echoes", false, 1},
        {"a reader that does not answer", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeTransport();
        dock->setFaults(c.silent ? SilentReader() : SimDockFaults{});
        EXPECT_EQ(transport->CheckReader(), c.result);
        const Reports expected = {Padded({0x02, 0xBC}), Padded({0x02, 0xB2}), Padded({0x02, 0xBD}), Padded({0x01, 0x55})};
        EXPECT_EQ(reports(), expected);
    }
}
