/*
 * Exercises an id-to-name list by appending, looking up, copying, clearing and filling a combo box
 * through the ComboBoxTarget interface. An in-memory box stands in for the widget, so entries,
 * their data and the selection can be read back after a fill. The copy and fill tests share one
 * sample list in which an id occurs twice, and their expected positions depend on its order.
 */
#include "framework/core/StringList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records what FillComboBox does to a box; optionally keeps its entries sorted like a sorted
// combo box, returning the sorted position.
class FakeCombo : public ComboBoxTarget {
public:
    explicit FakeCombo(bool sorted = false) : m_sorted(sorted) {}

    void resetContent() override
    {
        entries.clear();
        selection = -1;
    }
    int addString(const QString& text) override
    {
        int index = int(entries.size());
        if (m_sorted) {
            index = 0;
            while (index < int(entries.size()) && entries[size_t(index)].first.localeAwareCompare(text) <= 0)
                ++index;
        }
        // The marker value stays visible in the data if a fill skips setItemData or passes it a
        // wrong index.
        entries.insert(entries.begin() + index, {text, 0xDEADu});
        // An insertion at or above the selected entry pushes it down, so the selection must
        // follow. If H2S is selected at 1, "CO (2)" then goes in at 1 and "CH4" at 0, and the
        // selection ends at 3, still on H2S. With no selection, -1 is below every index and stays.
        if (selection >= index)
            ++selection;
        return index;
    }
    void setItemData(int index, uint32_t data) override { entries.at(size_t(index)).second = data; }
    void setCurSel(int index) override { selection = index; }

    std::vector<std::pair<QString, uint32_t>> entries;
    int selection = -1;

private:
    bool m_sorted;
};

// Id 20 sits at positions 1 and 3, which lets tests tell the first match from the last.
RM_STRINGLIST Gases()
{
    RM_STRINGLIST list;
    list.Add(10, "O2");
    list.Add(20, "CO");
    list.Add(30, "H2S");
    list.Add(20, "CO (2)");
    list.Add(40, "CH4");
    return list;
}

}   // namespace

TEST(StringList, AddNameUsesTheCountAndLookupsTakeTheFirst)
{
    RM_STRINGLIST list;
    EXPECT_EQ(list.AddName("zero"), 0u);
    list.RemoveAll();
    list.Add(5, "five");
    EXPECT_EQ(list.AddName("next"), 1u) << "the count, not the last id + 1";
    list.Add(5, "second five");
    EXPECT_EQ(list.GetName(5), "five");
    EXPECT_EQ(list.GetName(1), "next");
    EXPECT_EQ(list.GetName(6), "error");
    EXPECT_TRUE(list.HasId(5));
    EXPECT_FALSE(list.HasId(6));
    EXPECT_EQ(list.m_items[0].data, 0);
}

TEST(StringList, CopyAndRemoveAll)
{
    RM_STRINGLIST list = Gases();
    list.m_table = "gases";
    list.m_nameField = "name";
    list.m_items[1].data = 77;

    RM_STRINGLIST copy;
    copy.Add(1, "old");
    copy = list;
    ASSERT_EQ(copy.GetCount(), 5);
    EXPECT_EQ(copy.m_items[1].data, 77);
    EXPECT_EQ(copy.m_table, "gases");
    EXPECT_EQ(copy.m_nameField, "name");

    // Self-assignment must keep the entries; clearing the target before copying would leave none.
    RM_STRINGLIST& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetCount(), 5);
    EXPECT_EQ(copy.GetName(40), "CH4");

    copy.RemoveAll();
    EXPECT_EQ(copy.GetCount(), 0);
    // RemoveAll drops the entries but keeps the table name.
    EXPECT_EQ(copy.m_table, "gases");
}

TEST(StringList, FillComboBoxSelection)
{
    const struct {
        const char* what;
        uint32_t id;
        bool reset;
        int initialSelection;
        int expected;
    } cases[] = {
        {"a match", 30, true, -1, 2},
        {"a duplicate id moves the selection to itself", 20, true, -1, 3},
        {"an unknown id selects the first entry", 99, true, -1, 0},
        {"no id leaves the selection alone", RM_STRINGLIST::NoId, false, 1, 1},
        {"without reset the entries are appended", 30, false, 1, 4},
    };
    const RM_STRINGLIST list = Gases();
    for (const auto& c : cases) {
        FakeCombo combo;
        // Without a reset these two stay in front, so H2S, at 2 in the list, is expected at 2 + 2
        // = 4.
        combo.entries = {{"left over", 1}, {"left over 2", 2}};
        combo.selection = c.initialSelection;
        list.FillComboBox(combo, c.id, c.reset);
        EXPECT_EQ(combo.selection, c.expected) << c.what;
        ASSERT_EQ(combo.entries.size(), c.reset ? 5u : 7u) << c.what;
        const size_t first = c.reset ? 0 : 2;
        EXPECT_EQ(combo.entries[first].first, "O2");
        EXPECT_EQ(combo.entries[first].second, 10u);
        EXPECT_EQ(combo.entries[first + 3].second, 20u);
    }
}

TEST(StringList, FillComboBoxInASortedBoxKeepsDataWithItsEntry)
{
    FakeCombo combo(true);
    Gases().FillComboBox(combo, 30, true);
    ASSERT_EQ(combo.entries.size(), 5u);
    EXPECT_EQ(combo.entries[0].first, "CH4");
    for (const auto& [text, data] : combo.entries) {
        if (text == "H2S") {
            EXPECT_EQ(data, 30u);
        }
        if (text == "O2") {
            EXPECT_EQ(data, 10u);
        }
    }
    // A selection still at -1 becomes a huge size_t, and at() then throws, which fails the test
    // instead of reading outside the vector.
    EXPECT_EQ(combo.entries.at(size_t(combo.selection)).first, "H2S");
}
