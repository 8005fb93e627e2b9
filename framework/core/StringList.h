#pragma once
// Lists of numbered texts: the program's lists of choices (gas and unit names, column lists,
// lists loaded from database tables) that fill combo boxes and turn stored ids back into
// names.
//
// Ids need not be unique or ordered; every lookup takes the first item in list order.
//
// Threads: plain data, owned by whoever holds the list; no locking.

#include <QList>
#include <QString>

#include <cstdint>

// One item of a list.
struct RM_STRINGWITHID {
    uint32_t id = 0;
    QString name;
    int32_t data = 0;   // a free word for the owner; 0 for the items the list adds itself
};

// What FillComboBox needs of a combo box. The widget adaptor (framework/ui) implements it
// over a QComboBox; a sorted box inserts at the sorted position and returns that index.
class ComboBoxTarget {
public:
    virtual ~ComboBoxTarget() = default;
    // Removes every entry.
    virtual void resetContent() = 0;
    // Adds an entry; returns its index.
    virtual int addString(const QString& text) = 0;
    // Stores a data word with the entry at index.
    virtual void setItemData(int index, uint32_t data) = 0;
    // Selects the entry at index.
    virtual void setCurSel(int index) = 0;
};

class RM_STRINGLIST {
public:
    // "Id -1": selects nothing in FillComboBox.
    static constexpr uint32_t NoId = 0xFFFFFFFFu;

    RM_STRINGLIST() = default;
    RM_STRINGLIST(const RM_STRINGLIST&) = default;
    // Copies the items in order, then the name field and the table; safe onto itself.
    RM_STRINGLIST& operator=(const RM_STRINGLIST& other);
    virtual ~RM_STRINGLIST() = default;

    // Appends an item whose id is the number of items before it (ids 0, 1, 2 ... for a list
    // built only this way) and returns that id.
    uint32_t AddName(const QString& name);
    void Add(uint32_t id, const QString& name);
    // The name of the first item with the id; "error" when there is none.
    QString GetName(uint32_t id) const;
    bool HasId(uint32_t id) const;
    // Removes the items; table and name field stay.
    void RemoveAll();
    int GetCount() const { return int(m_items.size()); }

    // Optionally empties the box, then adds every item's name with its id as item data and
    // selects the entry of the id (the last one, when several items carry it). When no item
    // matched: index 0 is selected unless the id is NoId, which leaves the selection as it is.
    void FillComboBox(ComboBoxTarget& combo, uint32_t idToSelect, bool reset = true) const;

    QString m_table;       // the database table the list was loaded from; empty when built here
    QString m_nameField;   // the column that gave the names
    QList<RM_STRINGWITHID> m_items;
};
