#pragma once
// The QComboBox side of RM_STRINGLIST::FillComboBox: adds, stores item data (Qt::UserRole, the
// same word the control helpers read), selects and empties. A sorted adaptor inserts each text
// at its place in case-insensitive order, as a sorted box of the original platform does, and
// returns that index.
//
// Threads: user-interface thread only.

#include "framework/core/StringList.h"

#include <QPointer>

class QComboBox;

class ComboBoxAdaptor : public ComboBoxTarget {
public:
    explicit ComboBoxAdaptor(QComboBox* combo, bool sorted = false);

    void resetContent() override;
    int addString(const QString& text) override;
    void setItemData(int index, uint32_t data) override;
    void setCurSel(int index) override;

private:
    QPointer<QComboBox> m_combo;
    bool m_sorted;
};

// Fills the combo box from the list (see RM_STRINGLIST::FillComboBox).
void FillComboBox(const RM_STRINGLIST& list, QComboBox* combo, uint32_t idToSelect, bool reset = true,
                  bool sorted = false);
