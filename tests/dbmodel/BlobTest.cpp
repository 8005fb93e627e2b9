// The blobs of the reference lists, components and users as byte images: golden bytes for what
// Write lays down, reads of older versions, and the reads that must fail.

#include "Bytes.h"

#include "dbmodel/Components.h"
#include "dbmodel/DbModel.h"
#include "dbmodel/ReferenceLists.h"
#include "dbmodel/Workers.h"
#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"
#include "tests/framework/core/TestLocale.h"
#include "tests/support/FailingFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Two hex digits per byte with spaces between, so "V1" shows as "56 31" and a failed comparison
// prints both images in a form that can be lined up by eye.
std::string Hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

// The database log of a closed connection ("DB not opened") goes beside this program's profile.
class ProfileEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs this once, ahead of the first test of the program, so the profile path is
    // set before a test touches the database.
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        SetAppProfilePath(m_folder->filePath(QStringLiteral("Mirvane.ini")));
    }
    // Destroying the QTemporaryDir deletes the folder with all that was written beside the
    // profile. The pointer lets that happen here instead of at static destruction.
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

// The initializer runs before main, which registers the environment in time for the test run.
// GoogleTest owns the object from then on, so it must not be deleted through this pointer.
const auto* const g_profile = ::testing::AddGlobalTestEnvironment(new ProfileEnvironment);

// The caches are static and outlive a test. Clearing them on both sides keeps the component 5 or
// the user 7 that one test plants from answering a load in another.
class DbmodelBlobTest : public ::testing::Test {
protected:
    void SetUp() override { ClearDbModelCaches(); }
    void TearDown() override { ClearDbModelCaches(); }
};

TEST_F(DbmodelBlobTest, WasteCodeDataWritesVersionOneAndReadsVersionZero)
{
    RM_WASTECODEDATA data;
    data.m_ids1.m_values = {1, 2};
    data.m_ids2.m_values = {3};
    data.m_value = 9;
    // Each list is a 4-byte count followed by its ids: 2, then 1 and 2; 1, then 3. A zero word
    // comes before the value 9.
    const QByteArray golden = Bytes().raw("V1").u32(2).u32(1).u32(2).u32(1).u32(3).u32(0).u32(9);
    EXPECT_EQ(Hex(Saved(data)), Hex(golden));

    RM_WASTECODEDATA read;
    ASSERT_TRUE(read.LoadFromString(golden));
    EXPECT_EQ(read.m_ids2.m_values, (CUIntArray{3}));
    EXPECT_EQ(read.m_value, 9);

    RM_WASTECODEDATA old;
    // This image ends after the first list. The fields it lacks keep what a new record holds, an
    // empty second list and a value of -1.
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u32(1).u32(7)));
    EXPECT_EQ(old.m_ids1.m_values, (CUIntArray{7}));
    EXPECT_TRUE(old.m_ids2.m_values.empty());
    EXPECT_EQ(old.m_value, -1);
    // The body is a valid empty list, so the tag alone makes this read fail.
    EXPECT_FALSE(old.LoadFromString(Bytes().raw("V2").u32(0)));
}

TEST_F(DbmodelBlobTest, WasteActStoresItemsWithoutTheirSecondTextAndFlag)
{
    RM_WASTEACT act;
    act.m_ids.m_values = {5};
    RM_WASTEACT_ITEM item;
    item.m_value = 7;
    item.m_text1 = QStringLiteral("Лом");
    item.m_text2 = QStringLiteral("not stored");
    item.m_text3 = QStringLiteral("кг");
    item.m_ids.m_values = {8, 9};
    item.m_idsFlag = 1;
    act.m_list2.m_items = {item};
    // After the act's ids (count 1, id 5) comes the empty first list as a bare zero, then the
    // second list with one item: 7, two texts, and two ids behind their count. Nothing marks the
    // places of m_text2 and m_idsFlag, so a reader cannot tell that they were dropped.
    const QByteArray golden = Bytes()
                                  .raw("V1")
                                  .u32(1).u32(5)
                                  .u32(0)
                                  .u32(1).u32(7).str(QStringLiteral("Лом")).str(QStringLiteral("кг")).u32(2).u32(8).u32(9);
    EXPECT_EQ(Hex(Saved(act)), Hex(golden));

    RM_WASTEACT read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.m_list2.m_items.size(), 1u);
    EXPECT_EQ(read.m_list2.m_items[0].m_text3, QStringLiteral("кг"));
    EXPECT_TRUE(read.m_list2.m_items[0].m_text2.isEmpty());
    // The image has no field for this 1, so it does not come from the stored bytes.
    EXPECT_EQ(read.m_list2.m_value, 1);

    // Version 0 has no third text.
    RM_WASTEACT old;
    // The words are: no act ids, one item in the first list, its value 3, its only text, no item
    // ids, and an empty second list.
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u32(0).u32(1).u32(3).str(QStringLiteral("a")).u32(0).u32(0)));
    ASSERT_EQ(old.m_list1.m_items.size(), 1u);
    EXPECT_EQ(old.m_list1.m_items[0].m_value, 3);
    EXPECT_TRUE(old.m_list1.m_items[0].m_text3.isEmpty());

    // A cut blob fails and leaves the act as it was.
    QByteArray cut = golden;
    // The last field is the 4-byte id 9. Cutting 3 bytes leaves one of them, so the read fails at
    // the very end, when all the other fields have already been read.
    cut.chop(3);
    // The copy starts with content, since an empty act could not show that a failed read keeps
    // what was there.
    RM_WASTEACT kept = read;
    EXPECT_FALSE(kept.LoadFromString(cut));
    EXPECT_EQ(kept.m_list2.m_items.size(), 1u);
}

TEST_F(DbmodelBlobTest, CalendarDefinitionFailsOnAPointWithAWrongTag)
{
    RM_CALENDARDEF calendar;
    calendar.m_id = 4;
    calendar.m_value1 = 1;
    calendar.m_value2 = 2;
    calendar.m_text1 = QStringLiteral("Смены");
    calendar.m_points = {RM_CALENDARPOINT{{10, 20, 30, 40}}};
    // The calendar and each point carry a "#0" tag of their own, and the point count stands
    // between the calendar's fields and the first point.
    const QByteArray golden = Bytes()
                                  .raw("#0")
                                  .u32(4).u32(1).u32(2)
                                  .str(QStringLiteral("Смены")).u32(0)
                                  .u32(1)
                                  .raw("#0").u32(10).u32(20).u32(30).u32(40);
    EXPECT_EQ(Hex(Saved(calendar)), Hex(golden));

    RM_CALENDARDEF read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.m_points.size(), 1u);
    EXPECT_EQ(read.m_points[0].m_values[3], 40);

    QByteArray wrongTag = golden;
    // A point takes 2 tag bytes and four 4-byte numbers, 18 in all. Counting 18 back from the end
    // hits the '#' of the only point's tag, turning it into "V0" while the calendar's own tag
    // stays good.
    wrongTag[wrongTag.size() - 18] = 'V';
    RM_CALENDARDEF failed;
    EXPECT_FALSE(failed.LoadFromString(wrongTag));
    // The header was readable up to the bad point, yet no point may be left behind in the record.
    EXPECT_TRUE(failed.m_points.empty());

    // A count that the bytes cannot hold fails before anything is allocated.
    EXPECT_FALSE(failed.LoadFromString(Bytes().raw("#0").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0x7FFFFFFF)));
}

TEST_F(DbmodelBlobTest, TechnicalNoteStoresItsSecondTextFirst)
{
    RM_TECHNOTE note;
    note.m_ids1 = {1};
    note.m_ids2 = {2, 3};
    note.m_text1 = QStringLiteral("first");
    note.m_text2 = QStringLiteral("second");
    note.m_values = {5, 6, 7, 8};
    // Of the four numbers in m_values just the third, 7, is written. The second id list closes the
    // image.
    const QByteArray golden = Bytes()
                                  .raw("V1")
                                  .u32(1).u32(1)
                                  .str(QStringLiteral("second")).str(QStringLiteral("first"))
                                  .u32(7)
                                  .u32(2).u32(2).u32(3);
    EXPECT_EQ(Hex(Saved(note)), Hex(golden));

    RM_TECHNOTE old;
    // The texts are swapped in version 0 too: "b" is read first and goes to the second text, "a"
    // to the first. The image ends with the number, so m_ids2 stays empty.
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u32(0).str(QStringLiteral("b")).str(QStringLiteral("a")).u32(3)));
    EXPECT_EQ(old.m_text1, QStringLiteral("a"));
    EXPECT_EQ(old.m_values[2], 3);
    EXPECT_TRUE(old.m_ids2.empty());
}

TEST_F(DbmodelBlobTest, BlockedResourceReadsBothFormsAndRefusesAnother)
{
    RM_USERBLOCKEDRESOURCE blocked;
    blocked.m_ids1 = {1, 2};
    blocked.m_ids2 = {3};
    // This record opens with a single character instead of a two-character tag, and its counts
    // take 2 bytes where the other lists use 4.
    EXPECT_EQ(Hex(Saved(blocked)), Hex(Bytes().raw("1").u16(2).u32(1).u32(2).u16(1).u32(3)));

    // Form 0 holds one list and form 1 two. The tag case fails on its first byte, 'V'. The last
    // case promises 3 ids, 12 bytes, but brings only 4. Failing cases expect both lists empty.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
        CUIntArray ids1;
        CUIntArray ids2;
    } cases[] = {
        {"form 0", Bytes().raw("0").u16(1).u32(9), true, {9}, {}},
        {"form 1", Bytes().raw("1").u16(1).u32(9).u16(2).u32(4).u32(5), true, {9}, {4, 5}},
        {"form 2", Bytes().raw("2").u16(0), false, {}, {}},
        {"a tag", Bytes().raw("V1").u16(0), false, {}, {}},
        {"count past the end", Bytes().raw("1").u16(3).u32(1), false, {}, {}},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that ids read by one case cannot satisfy the next.
        RM_USERBLOCKEDRESOURCE read;
        EXPECT_EQ(read.LoadFromString(c.bytes), c.ok) << c.name;
        EXPECT_EQ(read.m_ids1, c.ids1) << c.name;
        EXPECT_EQ(read.m_ids2, c.ids2) << c.name;
    }

    // 65537 ids keep the count's low 16 bits: one value is written.
    RM_USERBLOCKEDRESOURCE large;
    // 65537 is 0x10001, so the count becomes 1. The number of ids written follows the cut count,
    // not the list, which keeps the second list's count where a reader looks for it.
    large.m_ids1.assign(65537, 6);
    EXPECT_EQ(Hex(Saved(large)), Hex(Bytes().raw("1").u16(1).u32(6).u16(0)));
}

TEST_F(DbmodelBlobTest, ComponentEntriesAndNumber)
{
    RM_COMPONENT component;
    component.Entries.Add(3, QStringLiteral("Резистор"));
    component.Entries.m_items[0].data = 77;   // not stored
    component.Number1 = 12;
    // One entry with id 3 and its name, then Number1. The entry's data has no place in the bytes,
    // which is why it reads back as 0 below.
    const QByteArray golden = Bytes().raw("V1").u32(1).u32(3).str(QStringLiteral("Резистор")).u32(12);
    EXPECT_EQ(Hex(Saved(component)), Hex(golden));

    RM_COMPONENT read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.Entries.GetCount(), 1);
    EXPECT_EQ(read.Entries.m_items[0].name, QStringLiteral("Резистор"));
    EXPECT_EQ(read.Entries.m_items[0].data, 0);
    EXPECT_EQ(read.Number1, 12);

    RM_COMPONENT old;
    // A value other than the default, set before the load, shows that a version 0 image leaves
    // Number1 alone and does not reset it.
    old.Number1 = 5;
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u32(0)));
    EXPECT_EQ(old.Number1, 5);
    // A million entries are announced and no bytes follow, so the load must fail on the count or
    // on the first entry.
    EXPECT_FALSE(old.LoadFromString(Bytes().raw("V1").u32(1000000)));
}

TEST_F(DbmodelBlobTest, ComponentUses)
{
    RM_COMPONENTGENARRAY uses;
    uses.Uses = {{7, -2, 1}};
    // One use takes 7 bytes: a 4-byte id, a 2-byte count and a 1-byte flag. The count -2 is stored
    // in two's complement as 0xFFFE and must come back signed.
    const QByteArray golden = Bytes().raw("V0").u32(1).u32(7).u16(0xFFFE).u8(1);
    EXPECT_EQ(Hex(Saved(uses)), Hex(golden));
    RM_COMPONENTGENARRAY read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.Uses.size(), 1u);
    EXPECT_EQ(read.Uses[0].Count, -2);
    // Versions are numbered for each record type by itself: "V1" is good for RM_COMPONENT but
    // unknown here.
    EXPECT_FALSE(read.LoadFromString(Bytes().raw("V1").u32(0)));
}

TEST_F(DbmodelBlobTest, BillOfComponentsItemsAndModifications)
{
    // The component the items name is cached, so reading them runs no query.
    RM_COMPONENT component;
    component.Id = 5;
    // CatTreeId is not among an item's stored bytes. Reading an item takes it from the component
    // it names, so 77 must turn up in the items read below.
    component.CatTreeId = 77;
    RM_COMPONENT::Cache()[5] = component;

    RM_COMPONENTLIST list;
    list.Number = 2;
    RM_COMPONENTLIST_ITEM item;
    item.Name = QStringLiteral("R1");
    item.ComponentId = 5;
    item.Ids = {1};
    item.Alternatives = {{8, 9}};
    item.Number1 = 3;
    item.Flag1 = 1;
    item.Flag2 = 1;
    item.Flag3 = 0;
    list.Items = {item};
    RM_COMPONENTLIST_MODIF full;
    full.Number1 = 4;
    // This is 2 to the power 32, which a 4-byte field would cut to 0. It proves that the figure is
    // written in 8 bytes.
    full.Number2 = 0x100000000LL;
    full.Number3 = -1;
    full.Text = QStringLiteral("M");
    full.Flag1 = 1;
    RM_COMPONENTLIST_MODIF bare = full;
    // Flag2 decides the stored form: when it is set, the image ends after the text, and the three
    // remaining values are not written although they are filled here.
    bare.Flag2 = 1;
    list.Modifs = {full, bare};

    // In order: the name, component 5, a zero word, one id, Number1 with Flag1, one alternative as
    // the pair 8 and 9, then Flag2 and Flag3.
    const QByteArray itemBytes = Bytes()
                                     .raw("V3")
                                     .str(QStringLiteral("R1")).u32(5).u32(0)
                                     .u32(1).u32(1)
                                     .u32(3).u8(1)
                                     .u32(1).u32(8).u32(9)
                                     .u8(1).u8(0);
    const QByteArray fullBytes = Bytes().raw("V0").u32(4).u8(0).str(QStringLiteral("M")).u64(0x100000000ULL).u64(~0ULL).u8(1);
    const QByteArray bareBytes = Bytes().raw("V0").u32(4).u8(1).str(QStringLiteral("M"));
    // The bill is at version 0 while its item is at version 3. Each nested record brings its own
    // tag, so their versions move independently of the bill's.
    const QByteArray golden = Bytes().raw("V0").u32(2).u32(1).data() + itemBytes + Bytes().u32(2).data() + fullBytes + bareBytes;
    EXPECT_EQ(Hex(Saved(list)), Hex(golden));

    RM_COMPONENTLIST read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.Items.size(), 1u);
    EXPECT_EQ(read.Items[0].CatTreeId, 77);
    EXPECT_EQ(read.Items[0].Alternatives.size(), 1u);
    ASSERT_EQ(read.Modifs.size(), 2u);
    EXPECT_EQ(read.Modifs[0].Number3, -1);
    EXPECT_EQ(read.Modifs[1].Number2, 0);   // a bare modification holds no figures

    // A modification stored bare leaves its figures as they were.
    RM_COMPONENTLIST_MODIF kept;
    // Number2 and Flag1 are filled first, because a new modification could not show whether the
    // load kept them or cleared them.
    kept.Number2 = 11;
    kept.Flag1 = 1;
    ASSERT_TRUE(kept.LoadFromString(bareBytes));
    EXPECT_EQ(kept.Number2, 11);
    EXPECT_EQ(kept.Flag1, 1);

    // An item of version 0 reads no figures, alternatives or flags but takes CatTreeId.
    RM_COMPONENTLIST_ITEM old;
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").str(QStringLiteral("R2")).u32(5).u32(0).u32(0)));
    EXPECT_EQ(old.CatTreeId, 77);
    EXPECT_EQ(old.Number1, 0);
    // A new item has Flag3 at 1, so this is the default. The 0 stored by the item above is the
    // case that shows the flag being written.
    EXPECT_EQ(old.Flag3, 1);

    // A failing item fails the bill and leaves it as it was.
    QByteArray broken = golden;
    // The item's tag starts at offset 10: 2 bytes of the bill's tag, 4 of Number and 4 of the item
    // count.
    broken[10] = 'X';   // the item's tag
    RM_COMPONENTLIST untouched = read;
    EXPECT_FALSE(untouched.LoadFromString(broken));
    EXPECT_EQ(untouched.Items.size(), 1u);
}

TEST_F(DbmodelBlobTest, UserDataKeepsTheLowByteOfTheFirstCount)
{
    WORKERINFO user;
    // 300 is 0x12C and its low byte 0x2C is 44. The count byte is 44 and just the first 44 values,
    // 0 to 43, follow it.
    for (uint32_t i = 0; i < 300; ++i)
        user.UserData1.push_back(i);
    user.UserData2 = {7};
    Bytes golden;
    golden.raw("V1").u8(44);
    for (uint32_t i = 0; i < 44; ++i)
        golden.u32(i);
    // The second list has a full 4-byte count, so the cut applies to the first list alone. It must
    // start right after the 44th value to be found again.
    golden.u32(1).u32(7);
    EXPECT_EQ(Hex(Saved(user)), Hex(golden));

    WORKERINFO read;
    ASSERT_TRUE(read.LoadFromString(golden));
    EXPECT_EQ(read.UserData1.size(), 44u);
    EXPECT_EQ(read.UserData2, (CUIntArray{7}));

    WORKERINFO old;
    old.UserData2 = {3};
    // Version 0 ends after the first list. UserData1 is replaced by the 5 that was read, while the
    // 3 put into UserData2 beforehand stays.
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u8(1).u32(5)));
    EXPECT_EQ(old.UserData1, (CUIntArray{5}));
    EXPECT_EQ(old.UserData2, (CUIntArray{3}));
}

TEST_F(DbmodelBlobTest, FollowedDocumentsAndChatSettings)
{
    DOC_TO_TRACK_ARRAY docs;
    DOC_TO_TRACK doc;
    doc.DocumentId = 12;
    doc.Text = QStringLiteral("ТУ");
    doc.Values[3] = 4;
    docs.m_items = {doc};
    // After the text come five words: Value, which a new element has at all ones, and then the
    // four Values, of which the last was set to 4.
    const QByteArray golden = Bytes().raw("V1").u32(1).u32(12).str(QStringLiteral("ТУ")).u32(~0u).u32(0).u32(0).u32(0).u32(4);
    EXPECT_EQ(Hex(Saved(docs)), Hex(golden));

    DOC_TO_TRACK_ARRAY old;
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u32(1).u32(3).str(QStringLiteral("x"))));
    ASSERT_EQ(old.m_items.size(), 1u);
    EXPECT_EQ(old.m_items[0].Value, ~0u);   // a new element's value

    CHAT_SETTINGS chat;
    chat.m_ids = {1, 2};
    chat.m_value = 0x12345;
    // Both the count and the value take 2 bytes, so 0x12345 loses its top digit and is stored as
    // 0x2345.
    EXPECT_EQ(Hex(Saved(chat)), Hex(Bytes().raw("V0").u16(2).u32(1).u32(2).u16(0x2345)));
    // 65536 is one more than a 2-byte count can hold. Here the save fails, unlike
    // RM_USERBLOCKEDRESOURCE, which writes the cut count.
    chat.m_ids.assign(65536, 1);
    QByteArray refused;
    EXPECT_FALSE(chat.SaveToString(refused));
}

TEST_F(DbmodelBlobTest, RuleArrayRoundTripAndUnknownKind)
{
    SPECIAL_USER_NOTIF_ARRAY rules;
    auto gen = std::make_unique<SUN_GENNOADDED>();
    gen->m_number = QStringLiteral("A-1");
    gen->m_values[0] = 1;
    gen->m_values[1] = 2;   // not stored
    gen->m_values[2] = 3;
    gen->m_text = QStringLiteral("t");
    auto count = std::make_unique<SUN_COMPONENTCOUNT>();
    count->m_componentId = 5;
    count->m_count = 10;
    auto days = std::make_unique<SUN_LONGTERMDAYS>();
    days->m_categoryId = 9;
    days->m_days = 7.5;
    rules.m_rules.push_back(std::move(gen));
    rules.m_rules.push_back(std::move(count));
    rules.m_rules.push_back(std::move(days));

    // Each rule is a common part followed by a part of its own kind, both tagged. The common part
    // holds the kind in one byte, the first and third of m_values, and the text. The kind tells
    // the reader which class to create before it reaches the second tag.
    const QByteArray golden = Bytes()
                                  .raw("V0").u32(3)
                                  .raw("V1").u8(1).u32(1).u32(3).str(QStringLiteral("t")).raw("V0").str(QStringLiteral("A-1"))
                                  .raw("V1").u8(2).u32(0).u32(0).u32(0).raw("V0").u32(5).u32(10)
                                  .raw("V1").u8(3).u32(0).u32(0).u32(0).raw("V0").u32(9).f64(7.5);
    EXPECT_EQ(Hex(Saved(rules)), Hex(golden));

    SPECIAL_USER_NOTIF_ARRAY read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.m_rules.size(), 3u);
    EXPECT_EQ(read.m_rules[0]->m_values[1], 0u);
    EXPECT_EQ(read.m_rules[0]->GetDescription(), QStringLiteral("A-1"));
    EXPECT_EQ(read.m_rules[2]->GetTitle(), QStringLiteral("Продолжительность ДНЧ превышает"));
    // The cast to a reference throws std::bad_cast if the reader built another class, so it checks
    // the type as well as the value.
    EXPECT_EQ(dynamic_cast<SUN_LONGTERMDAYS&>(*read.m_rules[2]).m_days, 7.5);

    // A deep copy stays independent of its source.
    SPECIAL_USER_NOTIF_ARRAY copy = read;
    // One rule is changed and then the whole source list is dropped. A copy that shared its rules
    // would show 99 here.
    dynamic_cast<SUN_COMPONENTCOUNT&>(*read.m_rules[1]).m_count = 99;
    read.m_rules.clear();
    ASSERT_EQ(copy.m_rules.size(), 3u);
    EXPECT_EQ(dynamic_cast<SUN_COMPONENTCOUNT&>(*copy.m_rules[1]).m_count, 10);

    // A second header of kind 4 ends the read with the first rule loaded.
    const QByteArray kind4 = Bytes()
                                 .raw("V0").u32(2)
                                 .raw("V1").u8(2).u32(0).u32(0).u32(0).raw("V0").u32(5).u32(10)
                                 .raw("V1").u8(4).u32(0).u32(0).u32(0).raw("V0");
    // The target starts with three rules. Ending with one shows that a failed read drops the old
    // rules and keeps those read so far, so a caller cannot count on the former content as with
    // RM_WASTEACT or RM_COMPONENTLIST.
    SPECIAL_USER_NOTIF_ARRAY partial = copy;
    EXPECT_FALSE(partial.LoadFromString(kind4));
    ASSERT_EQ(partial.m_rules.size(), 1u);
    EXPECT_EQ(partial.m_rules[0]->m_kind, 2);
}

TEST_F(DbmodelBlobTest, LongTermDaysPrintLikePercentGWhateverTheLocale)
{
    // With a comma as the decimal sign, the printf family would give "7,5". The description must
    // keep the dot.
    ScopedCLocale comma(kCommaLocale);
    ASSERT_TRUE(comma.ok()) << "the " << kCommaLocale << " locale is missing (scripts/test generates it)";
    SUN_LONGTERMDAYS rule;
    rule.m_categoryId = 3;   // no connection: the category has no name
    // A new rule has 14 days, and a whole number prints without a decimal part.
    EXPECT_EQ(rule.GetDescription(), QStringLiteral("ДНЧ для \"\" превышает 14дн."));
    rule.m_days = 7.5;
    EXPECT_EQ(rule.GetDescription(), QStringLiteral("ДНЧ для \"\" превышает 7.5дн."));
}

TEST_F(DbmodelBlobTest, OfflineUserFileLayoutAndCachedUsersWin)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The data folder is a global that the offline file's path depends on. It is put back at the
    // end so later tests do not use the deleted folder.
    const QString previous = g_strDataFolder;
    g_strDataFolder = folder.path();

    WORKERINFO user;
    user.IdText = QStringLiteral("7");
    user.Id = 7;
    user.Name = QStringLiteral("ivanov");
    user.FirstName = QStringLiteral("Иван");
    user.SectionId = -1;
    user.Occupations = {1, 2};
    user.MailAddress = QStringLiteral("i@example.org");
    user.RfidSet = 1;
    user.StatusAllowed = {4};
    WORKERINFO::Cache()[7] = user;
    ASSERT_TRUE(WORKERINFO::SaveOfflineCache());

    Bytes golden;
    // Id lists go in as text ("1,2" and "4"), a SectionId of -1 as all ones. Nested records keep
    // their own tagged images behind a 4-byte length; the empty user data, for example, is 7
    // bytes: the tag, a 1-byte count and a 4-byte count.
    golden.raw("V0").u32(1)
        .str(QStringLiteral("7")).str(QStringLiteral("ivanov")).u32(0).u32(0).str(QStringLiteral("Иван")).u32(0).u32(0)
        .u32(~0u).str(QStringLiteral("1,2")).u32(0)
        .blob(Bytes().raw("V1").u32(0))
        .blob(Bytes().raw("V0").u32(0))
        .str(QStringLiteral("i@example.org")).u32(0)
        .blob(Bytes().raw("V1").u8(0).u32(0))
        .u8(1)
        .blob(Bytes().raw("V0").u16(0).u16(0))
        .str(QStringLiteral("4"));
    QFile file(WORKERINFO::OfflineFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Hex(file.readAll()), Hex(golden));
    // The file holds personal data, so neither the group nor other accounts may read it, and
    // others may not write it.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    file.close();

    // A save the disk refuses part-way says so and leaves the file as it was.
    WORKERINFO::Cache()[8] = user;
    bool saved = true;
    // 16 bytes is far below the size of even one user, so the write starts and then breaks off.
    mirvane_test::WithFileSizeLimit(16, [&]() { saved = WORKERINFO::SaveOfflineCache(); });
    EXPECT_FALSE(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(Hex(file.readAll()), Hex(golden));
    file.close();
    WORKERINFO::Cache().erase(8);

    // Read back into empty caches, then with a cached copy that wins.
    WORKERINFO::ClearCaches();
    ASSERT_TRUE(WORKERINFO::LoadOfflineCache());
    ASSERT_EQ(WORKERINFO::Cache().count(7), 1u);
    EXPECT_EQ(WORKERINFO::Cache()[7].FirstName, QStringLiteral("Иван"));
    EXPECT_EQ(WORKERINFO::Cache()[7].Occupations, (CUIntArray{1, 2}));
    EXPECT_EQ(WORKERINFO::OfflineMap().count(7), 1u);

    WORKERINFO::ClearCaches();
    WORKERINFO cached = user;
    cached.Name = QStringLiteral("cached");
    WORKERINFO::Cache()[7] = cached;
    ASSERT_TRUE(WORKERINFO::LoadOfflineCache());
    EXPECT_EQ(WORKERINFO::Cache()[7].Name, QStringLiteral("cached"));
    // The offline map takes the cached copy as well, not the "ivanov" from the file, so both
    // lookups agree on one user.
    EXPECT_EQ(WORKERINFO::OfflineMap()[7].Name, QStringLiteral("cached"));

    g_strDataFolder = previous;
}

TEST_F(DbmodelBlobTest, ForceDeleteFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("x.docid"));
    // A file that does not exist counts as deleted, so callers need no check of their own.
    EXPECT_TRUE(ForceDeleteFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // On Windows a read-only file cannot be deleted until that attribute is cleared. On POSIX
    // systems the folder's permissions decide.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner));
    EXPECT_TRUE(ForceDeleteFile(path));
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
