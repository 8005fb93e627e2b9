// Document handles and their lists without a server: a document type of the test's own whose
// load finds a row for every Id but those listed as missing.

#include "dbmodel/CombinedDocument.h"

#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Ids that FakeDocument::Load reports as having no row. The set outlives a single test, so SetUp
// empties it to keep one test's missing Ids out of the next.
std::set<uint32_t> g_missing;

class FakeDocument : public RM_BASEDOC {
public:
    explicit FakeDocument(bool design) : m_design(design) {}
    QString GetTableName() const override { return QStringLiteral("fake_docs"); }
    // The "#" in front of the Id is the same design mark that the parser reads, so formatted lists
    // can be compared with the parsed text.
    QString GetIdText() const override { return (m_design ? QStringLiteral("#") : QString()) + RM_BASEDOC::GetIdText(); }
    bool Load(uint32_t id, bool) override
    {
        Id = id;
        // The design flag plays no part here: a listed Id is missing both as "7" and as "#7".
        if (g_missing.count(id)) {
            m_unusable = 1;
            m_rowMissing = true;
            return false;
        }
        return true;
    }

private:
    bool m_design;
};

std::unique_ptr<RM_BASEDOC> MakeFake(bool design)
{
    return std::make_unique<FakeDocument>(design);
}

// Puts MakeFake in place for the length of a test and restores the earlier factory afterwards,
// since the factory setting is global and would otherwise leak into other tests.
class DbmodelHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_missing.clear();
        m_previous = SetCombinedDocumentFactory(MakeFake);
    }
    void TearDown() override { SetCombinedDocumentFactory(m_previous); }

    CombinedDocumentFactory m_previous = nullptr;
};

TEST_F(DbmodelHandleTest, SingleReferences)
{
    // The design mark counts only at the start of the text. "1#5" therefore gives the plain
    // document 1, the number ending at the "#", and a lone "#" still yields a handle, with Id 0.
    struct Case {
        const char* text;
        uint8_t design;
        uint32_t id;
    } cases[] = {{"#15", 1, 15}, {"15", 0, 15}, {"1#5", 0, 1}, {"#", 1, 0}};
    for (const Case& c : cases) {
        RM_COMBINEDDOCUMENT* handle = ParseCombinedDocument(QString::fromLatin1(c.text), 0);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->m_isDesign, c.design) << c.text;
        EXPECT_EQ(handle->m_document->Id, c.id) << c.text;
        EXPECT_EQ(handle->m_document->m_handle, handle) << c.text;
        EXPECT_EQ(handle->m_useCount, 1) << c.text;
    }
    EXPECT_EQ(CreateCombinedDocument(1, 4)->m_document->GetIdText(), QStringLiteral("#4"));
    EXPECT_EQ(CreateCombinedDocument(0, 4)->m_document->GetIdText(), QStringLiteral("4"));
}

TEST_F(DbmodelHandleTest, ParseAndFormatLists)
{
    // Flags are kept in eight bits: 300 comes back as 300 - 256 = 44. An item without flags gets 1
    // with the override and 0 without it, and "12:0:3" with its second colon gives the same
    // results as plain "12". Without the override a flag value of 1 turns into 0, while 5 is kept.
    // The empty item in "12,,#7:5" is passed over.
    struct Case {
        const char* text;
        bool overrideFlags;
        const char* withFlags;
        const char* withoutFlags;
    } cases[] = {
        {"12:300", true, "12:44", "12"},
        {"12:300", false, "12:44", "12"},
        {"12", true, "12:1", "12"},
        {"12", false, "12:0", "12"},
        {"12:0:3", true, "12:1", "12"},
        {"12:0:3", false, "12:0", "12"},
        {"12:1,#7:0", true, "12:1,#7:0", "12,#7"},
        {"12:1,#7:0", false, "12:0,#7:0", "12,#7"},
        {"12,,#7:5", false, "12:0,#7:5", "12,#7"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        RM_COMBINEDDOCUMENTLIST list;
        ParseCombinedDocumentList(list, QString::fromLatin1(c.text), c.overrideFlags);
        QString text;
        FormatCombinedDocumentList(list, text, true);
        EXPECT_EQ(text.toStdString(), c.withFlags) << c.text << " override " << c.overrideFlags;
        FormatCombinedDocumentList(list, text, false);
        EXPECT_EQ(text.toStdString(), c.withoutFlags) << c.text;
    }
}

TEST_F(DbmodelHandleTest, AMissingRowDropsItsItem)
{
    g_missing = {7};
    RM_COMBINEDDOCUMENTLIST list;
    ParseCombinedDocumentList(list, QStringLiteral("12,#7,3"), false);
    QString text;
    FormatCombinedDocumentList(list, text, false);
    EXPECT_EQ(text, QStringLiteral("12,3"));
}

TEST_F(DbmodelHandleTest, UseCountsThroughCopyClearAndSelfAssignment)
{
    RM_COMBINEDDOCUMENTLIST list;
    ParseCombinedDocumentList(list, QStringLiteral("1,2,#3"), false);
    ASSERT_EQ(list.GetSize(), 3);
    // The raw pointers are copied out so that the counts can still be read after the list changes.
    // This takes no reference, so it relies on at least one count remaining on these handles
    // throughout the test.
    std::vector<RM_COMBINEDDOCUMENT*> handles = list.m_items;
    const auto counts = [&]() {
        std::vector<int32_t> values;
        for (const RM_COMBINEDDOCUMENT* handle : handles)
            values.push_back(handle->m_useCount);
        return values;
    };
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 1}));

    {
        RM_COMBINEDDOCUMENTLIST copy;
        copy = list;
        EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 2}));
        RM_COMBINEDDOCUMENTLIST& same = copy;
        // Assigning a list to itself must leave items and counts as they were; releasing the old
        // items before copying would empty the source as well.
        copy = same;
        EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 2}));
        RM_COMBINEDDOCUMENTLIST constructed(copy);
        EXPECT_EQ(counts(), (std::vector<int32_t>{3, 3, 3}));
    }
    // Leaving the block destroys copy and constructed, and each gives back the one count it took,
    // 3 - 2 = 1.
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 1}));

    // A list that does not own its references leaves the counts alone when cleared; a copy of
    // it still counts up.
    RM_COMBINEDDOCUMENTLIST borrowed;
    // Items put straight into m_items take no count, so the ownership mark has to be 0 for the
    // list not to give back counts it never took.
    borrowed.m_ownsReferences = 0;
    borrowed.m_items = handles;
    RM_COMBINEDDOCUMENTLIST copy = borrowed;
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(copy.m_ownsReferences, 0);
    copy.Clear();
    borrowed.Clear();
    EXPECT_EQ(counts(), (std::vector<int32_t>{2, 2, 2}));

    // Parsing into a list that owns handles releases them first.
    ParseCombinedDocumentList(list, QStringLiteral("9"), false);
    // The count that remains is the one added by copying borrowed. That copy inherited the mark 0,
    // so its Clear did not take the count back, and list has now released its own: 2 - 1 = 1.
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(list.GetSize(), 1);
}

} // namespace
