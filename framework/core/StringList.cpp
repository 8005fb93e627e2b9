/*
 * Keeps numbered texts in one flat list and answers lookups by walking it from the front, so a
 * search costs time in proportion to the list. Filling a combo box stores each id as the entry's
 * data, which lets the owner of the box get from an entry back to the id whatever index the entry
 * has.
 */
#include "framework/core/StringList.h"

RM_STRINGLIST& RM_STRINGLIST::operator=(const RM_STRINGLIST& other)
{
    if (this != &other) {
        m_items = other.m_items;
        m_nameField = other.m_nameField;
        m_table = other.m_table;
    }
    return *this;
}

uint32_t RM_STRINGLIST::AddName(const QString& name)
{
    // The count is taken before the append and ignores ids given through Add: after a lone Add(7,
    // ...) the next id is 1, not 8.
    const auto id = uint32_t(m_items.size());
    m_items.append(RM_STRINGWITHID{id, name, 0});
    return id;
}

void RM_STRINGLIST::Add(uint32_t id, const QString& name)
{
    m_items.append(RM_STRINGWITHID{id, name, 0});
}

QString RM_STRINGLIST::GetName(uint32_t id) const
{
    for (const RM_STRINGWITHID& item : m_items) {
        if (item.id == id)
            return item.name;
    }
    return QStringLiteral("error");
}

bool RM_STRINGLIST::HasId(uint32_t id) const
{
    for (const RM_STRINGWITHID& item : m_items) {
        if (item.id == id)
            return true;
    }
    return false;
}

void RM_STRINGLIST::RemoveAll()
{
    m_items.clear();
}

void RM_STRINGLIST::FillComboBox(ComboBoxTarget& combo, uint32_t idToSelect, bool reset) const
{
    if (reset)
        combo.resetContent();
    bool matched = false;
    for (const RM_STRINGWITHID& item : m_items) {
        const int index = combo.addString(item.name);
        combo.setItemData(index, item.id);
        if (item.id == idToSelect) {
            combo.setCurSel(index);
            matched = true;
        }
    }
    if (!matched && idToSelect != NoId)
        combo.setCurSel(0);
}
