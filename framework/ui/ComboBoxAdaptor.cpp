/*
 * Forwards the list-filling calls to a QComboBox, held by a guarded pointer so that they do
 * nothing once the box is gone.
 */
#include "framework/ui/ComboBoxAdaptor.h"

#include "framework/core/TextUtils.h"

#include <QComboBox>
#include <QVariant>

ComboBoxAdaptor::ComboBoxAdaptor(QComboBox* combo, bool sorted)
    : m_combo(combo)
    , m_sorted(sorted)
{
}

void ComboBoxAdaptor::resetContent()
{
    if (m_combo)
        m_combo->clear();
}

int ComboBoxAdaptor::addString(const QString& text)
{
    if (!m_combo)
        return -1;
    int index = m_combo->count();
    if (m_sorted) {
        for (int i = 0; i < m_combo->count(); ++i) {
            // The strict comparison puts a text after its equals: "b" added to "a", "B", "c" gets
            // index 2. The entries must already be in order for this to work.
            if (CompareTextNoCase(text, m_combo->itemText(i)) < 0) {
                index = i;
                break;
            }
        }
    }
    // The platform's box selects nothing when a text is added; Qt's selects the first entry of
    // an empty box by itself.
    const bool noSelection = m_combo->currentIndex() < 0;
    m_combo->insertItem(index, text);
    if (noSelection)
        m_combo->setCurrentIndex(-1);
    return index;
}

void ComboBoxAdaptor::setItemData(int index, uint32_t data)
{
    // Widened without a sign, so 0xFFFFFFFF is stored as 4294967295 and not as -1. An index out of
    // range, such as addString's -1, is ignored.
    if (m_combo && index >= 0 && index < m_combo->count())
        m_combo->setItemData(index, QVariant::fromValue<qlonglong>(qlonglong(data)));
}

void ComboBoxAdaptor::setCurSel(int index)
{
    if (m_combo)
        m_combo->setCurrentIndex(index);
}

void FillComboBox(const RM_STRINGLIST& list, QComboBox* combo, uint32_t idToSelect, bool reset, bool sorted)
{
    ComboBoxAdaptor adaptor(combo, sorted);
    list.FillComboBox(adaptor, idToSelect, reset);
}
