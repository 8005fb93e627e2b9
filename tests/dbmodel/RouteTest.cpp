// Route steps, route maps, rules, condition sets, selected content and subtypes as byte
// images, and the numbering of route steps. No server: the catalogue cannot be read, so steps
// keep a constructed description.

#include "RecordBytes.h"

#include "dbmodel/CombinedDocument.h"
#include "dbmodel/Routes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares route steps, route maps, condition sets, selected content and subtypes with hand-built
// images, and checks how step numbers are assigned. The blob helpers build on one another: a step
// holds an operation part and an input block, and a map holds steps and rules. Reading a step also
// asks the operation catalogue, which fails here, so name and number come from a constructed
// description instead of the stream. Linked documents are created through a factory that the
// fixture replaces for the case and puts back afterwards.
const auto* const g_profile = ::testing::AddGlobalTestEnvironment(new RecordProfileEnvironment);

// Accepts any id without a query and marks the design kind by a '#' before the id text, which is
// how the two kinds differ in the stored document list.
class KindDocument : public RM_BASEDOC {
public:
    explicit KindDocument(bool design) : m_design(design) {}
    QString GetTableName() const override { return QStringLiteral("kind_docs"); }
    QString GetIdText() const override { return (m_design ? QStringLiteral("#") : QString()) + RM_BASEDOC::GetIdText(); }
    bool Load(uint32_t id, bool) override
    {
        Id = id;
        return true;
    }

private:
    bool m_design;
};

std::unique_ptr<RM_BASEDOC> MakeKind(bool design)
{
    return std::make_unique<KindDocument>(design);
}

// Each input has version 1 and holds kind 3, a name, one text, the status ids 5 and 6 behind their
// count, and the number 8.
Bytes& InputBlock(Bytes& b, int inputs = 0)
{
    Tag(b, 0).u8(1).u8(0).u8(1).u32(1).u32(uint32_t(inputs));
    for (int i = 0; i < inputs; ++i) {
        Tag(b, 1).u8(3).str(QStringLiteral("in")).u32(1).str(QStringLiteral("x")).u32(2).u32(5).u32(6).u32(8);
    }
    return b;
}

// A step as a writer of that version laid it down; partTag replaces the operation part's tag.
QByteArray StepBlob(int version, uint32_t id, int32_t routeNum, char partTag = 'V', const char* documents = "")
{
    Bytes b;
    Tag(b, version);
    // The operation part has a tag of its own with version 0, so a step starts with two tags and
    // its id begins at byte 4.
    Tag(b, 0, partTag).u32(id).u16(4).str(QStringLiteral("a")).str(QStringLiteral("b")).str(QStringLiteral("c"));
    b.str(QStringLiteral("d")).str(QString::fromLatin1(documents)).u32(0);
    InputBlock(b);
    b.u32(1).u32(2).u32(3).u32(4).str(QStringLiteral("six")).u8(0);
    if (version >= 1)
        b.u32(uint32_t(routeNum));
    if (version >= 2)
        b.str(QStringLiteral("five"));
    return b;
}

QByteArray RulesBlob()
{
    // One rearrangement {1, 2}, then one condition {3, 4} with flag 1, each list behind its 32-bit
    // count.
    Bytes b;
    Tag(b, 0).u32(1).u32(1).u32(2).u32(1).u32(3).u32(4).u8(1);
    return b;
}

class RouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call hands back the factory it replaces; keeping it lets TearDown undo the change
        // for later tests.
        m_previous = SetCombinedDocumentFactory(MakeKind);
        RM_ROUTEDESCR::Cache().clear();
    }
    void TearDown() override
    {
        RM_ROUTEDESCR::Cache().clear();
        SetCombinedDocumentFactory(m_previous);
    }

    CombinedDocumentFactory m_previous = nullptr;
};

TEST_F(RouteTest, NumberingAfterReading)
{
    // Unset steps (-1) are numbered first, above the highest number in use, and only then are
    // repeated numbers replaced; the first holder keeps its own. For {2, 0, 2, -1} the -1 becomes
    // 3 and the second 2 becomes 4.
    struct Case {
        std::vector<int32_t> read;
        std::vector<int32_t> numbered;
    } cases[] = {
        {{-1, -1, -1}, {0, 1, 2}},
        {{5, -1, 5}, {5, 6, 7}},
        {{0, 0}, {0, 1}},
        {{2, 0, 2, -1}, {2, 0, 4, 3}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<RM_ROUTE> routes(c.read.size());
        for (size_t i = 0; i < routes.size(); ++i)
            routes[i].RouteNum = c.read[i];
        NormaliseRouteNumbers(routes);
        std::vector<int32_t> numbers;
        for (const RM_ROUTE& route : routes)
            numbers.push_back(route.RouteNum);
        EXPECT_EQ(numbers, c.numbered);
    }
}

TEST_F(RouteTest, WritingRenumbersOnlyDuplicates)
{
    RM_MSK map;
    map.Routes.resize(3);
    map.Routes[0].RouteNum = 3;
    // The second 3 gets one more than the highest number, 4 + 1 = 5, and not 4, which the last
    // step already holds.
    map.Routes[1].RouteNum = 3;
    map.Routes[2].RouteNum = 4;
    RM_MSK read;
    ASSERT_TRUE(read.LoadFromString(Saved(map)));
    ASSERT_EQ(read.Routes.size(), 3u);
    EXPECT_EQ(read.Routes[0].RouteNum, 3);
    EXPECT_EQ(read.Routes[1].RouteNum, 5);
    EXPECT_EQ(read.Routes[2].RouteNum, 4);
    // The record itself keeps its numbers.
    EXPECT_EQ(map.Routes[1].RouteNum, 3);
}

TEST_F(RouteTest, StepReadsEachGateVersion)
{
    // Version 0 stores no number, so the step keeps -1; Text5 is present from version 2 on.
    struct Case {
        int version;
        int32_t routeNum;
        const char* text5;
    } cases[] = {{0, -1, ""}, {1, 9, ""}, {2, 9, "five"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RM_ROUTE step;
        ASSERT_TRUE(ReadBlob(step, StepBlob(c.version, 42, 9, 'V', "12:1,#7:0")));
        EXPECT_EQ(step.Id, 42u);
        EXPECT_EQ(step.Text4, QStringLiteral("d"));
        EXPECT_EQ(step.Number1, 1);
        EXPECT_EQ(step.RefId4, 3);
        EXPECT_EQ(step.Text6, QStringLiteral("six"));
        EXPECT_EQ(step.Flag1, 0);
        EXPECT_EQ(step.RouteNum, c.routeNum);
        EXPECT_EQ(step.Text5, QString::fromLatin1(c.text5));
        // The catalogue could not be read: the step takes a constructed description's fields.
        EXPECT_EQ(step.Name, QString());
        EXPECT_EQ(step.Number, 0);
        EXPECT_EQ(step.RefId1, -1);
        ASSERT_EQ(step.Documents.GetSize(), 2);
        // The 1 after "12:" arrives as the reference flag, and the '#' before 7 as the design
        // mark.
        EXPECT_EQ(step.Documents.m_items[0]->m_document->m_referenceFlag, 1);
        EXPECT_EQ(step.Documents.m_items[1]->m_isDesign, 1);
    }
    // A failed catalogue load is not cached.
    EXPECT_TRUE(RM_ROUTEDESCR::Cache().empty());
}

TEST_F(RouteTest, RouteMapWritesGoldenBytes)
{
    RM_MSK map;
    ASSERT_TRUE(ReadBlob(map.Routes.emplace_back(), StepBlob(2, 42, 1, 'V', "12:1,#7:0")));
    ASSERT_TRUE(ReadBlob(map.Routes.emplace_back(), StepBlob(2, 43, 2)));
    map.Rules.Rearranges = {{1, 2}};
    map.Rules.Conditions = {{3, 4, 1}};
    // The catalogue's Number (0 here) replaced the stored one on reading.
    auto stored = [](uint32_t id, int32_t routeNum, const char* documents) {
        QByteArray bytes = StepBlob(2, id, routeNum, 'V', documents);
        // Skips the two tags and the id: 2 + 2 + 4 = 8 is the low byte of the 16-bit number, which
        // turns from 4 into 0.
        bytes[2 + 2 + 4] = 0;
        return bytes;
    };
    Bytes golden;
    Tag(golden, 1).u32(2);
    QByteArray expected = QByteArray(golden) + stored(42, 1, "12:1,#7:0") + stored(43, 2, "") + RulesBlob();
    EXPECT_EQ(Hex(Saved(map)), Hex(expected));

    RM_MSK read;
    ASSERT_TRUE(read.LoadFromString(expected));
    EXPECT_EQ(Hex(Saved(read)), Hex(expected));
    ASSERT_EQ(read.Rules.Conditions.size(), 1u);
    EXPECT_EQ(read.Rules.Conditions[0].Flag, 1);
}

TEST_F(RouteTest, ANestedTagThatDoesNotFitFailsItsParents)
{
    // A step whose operation part has another tag.
    RM_ROUTE step;
    EXPECT_FALSE(ReadBlob(step, StepBlob(2, 42, 1, '#')));

    Bytes map;
    Tag(map, 1).u32(2);
    // A well-formed step follows the bad one, so a reader that merely ignored the first step's
    // failure would not be caught by the second.
    const QByteArray badMap = QByteArray(map) + StepBlob(2, 42, 1, '#') + StepBlob(2, 43, 2) + RulesBlob();
    RM_MSK readMap;
    EXPECT_FALSE(readMap.LoadFromString(badMap));

    RM_SUBTYPE subtype;
    subtype.Route.Routes.resize(1);
    QByteArray badSubtype = Saved(subtype);
    // The first step's operation part starts after the tag, the float slot, Number3 and the
    // step count, and its own outer tag.
    badSubtype[2 + 8 + 4 + 4 + 2] = '#';
    RM_SUBTYPE readSubtype;
    EXPECT_FALSE(readSubtype.LoadFromString(badSubtype));

    // An input with another tag fails the inputs block and the step.
    RM_ROUTE withInput;
    withInput.InputBlock.Inputs.resize(1);
    QByteArray badInput = WriteBlob(withInput);
    // The search starts behind the step's two tags. The outer tag has version 2 and the operation
    // part and input block have version 0, so the first V1 belongs to the input.
    const qsizetype input = badInput.indexOf(QByteArray("V1"), 4);
    ASSERT_GT(input, 0);
    badInput[input] = '#';
    RM_ROUTE readInput;
    EXPECT_FALSE(ReadBlob(readInput, badInput));
}

TEST_F(RouteTest, InputsRoundTripAndResetStatusesWithoutServer)
{
    RM_ROUTE step;
    Bytes part;
    InputBlock(part, 1);
    RM_ROUTEINPUTBLOCK block;
    MemoryStream file(part);
    ASSERT_TRUE(block.Read(file));
    ASSERT_EQ(block.Inputs.size(), 1u);
    const RM_ROUTEINPUT& input = block.Inputs[0];
    EXPECT_EQ(input.Kind, 3);
    EXPECT_EQ(input.Texts, QStringList{QStringLiteral("x")});
    EXPECT_EQ(input.StatusIds, (CUIntArray{5, 6}));
    EXPECT_EQ(input.Number1, 8);
    MemoryStream out;
    ASSERT_TRUE(block.Write(out));
    EXPECT_EQ(Hex(out.data()), Hex(part));
}

TEST_F(RouteTest, ConditionSetsWriteGoldenBytesAndRefuseOversizedCounts)
{
    RM_CONDITIONS set;
    set.Name = QStringLiteral("set");
    RM_CONDITION condition;
    condition.Name = QStringLiteral("c");
    RM_CONDITIONITEM item;
    ASSERT_TRUE(ReadBlob(item.Value, SpecValueBlob(8)));
    item.Flag = 1;
    condition.Items = {item};
    set.Conditions = {condition};
    Bytes head;
    // The set counts its conditions in 16 bits, a condition its items in 8. An item's flag follows
    // its value, here as the last byte.
    Tag(head, 0, '#').str(QStringLiteral("set")).u16(1).str(QStringLiteral("c")).u8(1);
    const QByteArray golden = QByteArray(head) + SpecValueBlob(8) + QByteArray(1, '\x01');
    EXPECT_EQ(Hex(WriteBlob(set)), Hex(golden));
    RM_CONDITIONS read;
    ASSERT_TRUE(ReadBlob(read, golden));
    EXPECT_EQ(Hex(WriteBlob(read)), Hex(golden));

    // 256 is one more than the one-byte item count can hold; the same number of condition sets
    // makes a subtype refuse as well.
    set.Conditions[0].Items.resize(256);
    EXPECT_EQ(WriteBlob(set), QByteArray("<refused>"));
    RM_SUBTYPE subtype;
    subtype.ConditionSets.resize(256);
    QByteArray saved;
    EXPECT_FALSE(subtype.SaveToString(saved));
}

TEST_F(RouteTest, SelectedContentReadsEachGateVersion)
{
    struct Case {
        int version;
        size_t entries;
        int32_t refId;
    } cases[] = {{0, 1, -1}, {1, 1, 77}, {2, 2, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes b;
        Tag(b, c.version);
        // Before version 2 the content is a single entry without a count, preceded by one byte
        // whose value has no effect.
        if (c.version >= 2)
            b.u32(2);
        else
            b.u8(0xAA);   // the skipped byte
        for (size_t e = 0; e < c.entries; ++e) {
            b.u32(1).u32(1).u32(2).u32(3).u32(4).str(QStringLiteral("t"));
            if (c.version >= 1)
                b.u32(77);
        }
        RM_GEN_CONTENT_SELECTED_ARRAY content;
        ASSERT_TRUE(content.LoadFromString(b));
        ASSERT_EQ(content.Entries.size(), c.entries);
        EXPECT_EQ(content.Entries[0].RefId, c.refId);
        ASSERT_EQ(content.Entries[0].Items.size(), 1u);
        EXPECT_EQ(content.Entries[0].Items[0].RefId4, 4);
        EXPECT_EQ(content.Entries[0].Items[0].Text2, QStringLiteral("t"));
        // Saving produces the version 2 layout, so the images of lower versions are not expected
        // back.
        if (c.version == 2) {
            EXPECT_EQ(Hex(Saved(content)), Hex(b));
        }
    }
}

// A subtype as a writer of that version laid it down, with no steps and values.
QByteArray SubtypeBlob(int version)
{
    Bytes b;
    Tag(b, version);
    // Real4 fills an eight-byte slot, a float and four zero bytes, and Number3 follows it. Each
    // later version adds its fields at the end, so the checks below only ever append.
    F32(b, 0.5f).u32(0).u32(3).u32(0).u32(0).u32(4).str(QStringLiteral("t7")).u32(0).str(QStringLiteral("t3"));
    b.str(QStringLiteral("r2")).str(QStringLiteral("r3"));
    if (version >= 1)
        b.u32(1).u32(1).u32(2).u32(3).u8(1);
    if (version >= 2)
        b.str(QStringLiteral("t8"));
    // The blocked lists start with a bare '1' instead of a two-byte tag; then come one id, 9, and
    // an empty second list.
    if (version >= 3)
        b.u8('1').u16(1).u32(9).u16(0);
    if (version >= 4)
        b.f64(2.5).u8(7);
    if (version >= 5)
        b.u16(5);
    if (version >= 6)
        b.u8(0);
    if (version >= 7)
        b.f64(6.5);
    QByteArray bytes = b;
    if (version >= 8)
        bytes += RulesBlob();
    return bytes;
}

TEST_F(RouteTest, SubtypeReadsEachGateVersion)
{
    // Version 3 stops before the compared fields, which then show 6, 0 and -1.0 and no
    // rearrangements; version 8 stores all of them.
    struct Case {
        int version;
        double real2;
        uint8_t byte1;
        int16_t short1;
        double real6;
        size_t rearranges;
    } cases[] = {{3, 4.0, 6, 0, -1.0, 0}, {8, 2.5, 7, 5, 6.5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RM_SUBTYPE subtype;
        // Real1 is not taken from the image, so the 4.0 set here is still there when a version 3
        // load uses it for the absent Real2.
        subtype.Real1 = 4.0;
        ASSERT_TRUE(subtype.LoadFromString(SubtypeBlob(c.version)));
        EXPECT_EQ(subtype.Real4, 0.5);
        EXPECT_EQ(subtype.Number3, 3);
        EXPECT_EQ(subtype.Number4, 4);
        EXPECT_EQ(subtype.Text7, QStringLiteral("t7"));
        EXPECT_EQ(subtype.Route.Text3, QStringLiteral("r3"));
        ASSERT_EQ(subtype.Components.size(), 1u);
        EXPECT_EQ(subtype.Components[0].Number, 3);
        EXPECT_EQ(subtype.Text8, QStringLiteral("t8"));
        EXPECT_EQ(subtype.Blocked.m_ids1, CUIntArray{9});
        EXPECT_EQ(subtype.Real2, c.real2);
        EXPECT_EQ(subtype.Byte1, c.byte1);
        EXPECT_EQ(subtype.Short1, c.short1);
        EXPECT_EQ(subtype.Real6, c.real6);
        EXPECT_EQ(subtype.Route.Rules.Rearranges.size(), c.rearranges);
    }
}

TEST_F(RouteTest, SubtypeWritesGoldenBytes)
{
    RM_SUBTYPE subtype;
    ASSERT_TRUE(subtype.LoadFromString(SubtypeBlob(8)));
    EXPECT_EQ(Hex(Saved(subtype)), Hex(SubtypeBlob(8)));

    // Real4 keeps float precision only: the slot holds a float and four zero bytes.
    subtype.Real4 = 0.1;
    const QByteArray bytes = Saved(subtype);
    Bytes slot;
    F32(slot, 0.1f).u32(0);
    EXPECT_EQ(Hex(bytes.mid(2, 8)), Hex(slot));
    RM_SUBTYPE read;
    ASSERT_TRUE(read.LoadFromString(bytes));
    // 0.1 has no exact float, so the record does not get its old value back; the 0.5 in the image
    // does survive, being a power of two.
    EXPECT_EQ(read.Real4, double(0.1f));
}

} // namespace
