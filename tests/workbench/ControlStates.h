#pragma once
// The effective state of every control on every page of a reader, taken and compared: what the
// technician can use before an action must be usable after it.

#include "framework/ui/Window.h"
#include "workbench/base/MirvaneBaseDlg.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace controlstates {

// A control the technician can use: not a caption, not a part inside another control.
inline bool IsControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w);
}

inline bool InsideControl(const QWidget* w, const QWidget* page)
{
    for (const QWidget* up = w->parentWidget(); up && up != page; up = up->parentWidget()) {
        if (IsControl(up))
            return true;
    }
    return false;
}

// Whether the technician can use the control: enabled itself and through every widget that
// holds it. Qt's isEnabled() says the same once a disable has run down to the control; the
// main window leaves the controls of the pages it does not show to their page while it is
// disabled, so this asks the page too.
inline bool EffectivelyEnabled(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (!w->isEnabled())
            return false;
    }
    return true;
}

struct ControlKey {
    int page;
    int id;
    std::string name;   // page/id/class#ordinal, for the failure messages
    bool operator<(const ControlKey& other) const { return name < other.name; }
};
using States = std::map<ControlKey, bool>;

inline States Take(MV_WND_ARRAY& set)
{
    States states;
    for (int p = 0; p < set.PageCount(); ++p) {
        CMirvaneBaseDlg* page = set.Page(p);
        std::map<std::string, int> seen;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!IsControl(w) || InsideControl(w, page) || !w->isVisibleTo(page))
                continue;
            const int id = GetDlgCtrlID(w);
            std::string name = std::to_string(p) + "/" + std::to_string(id) + "/" + w->metaObject()->className();
            const int earlier = seen[name]++;
            name.append("#").append(std::to_string(earlier));
            states[{p, id, name}] = EffectivelyEnabled(w);
        }
    }
    return states;
}

// Every control of expected that actual also holds has the expected state, but those of skip
// (page, id).
inline void ExpectStates(const char* when, const States& expected, const States& actual,
                         const std::set<std::pair<int, int>>& skip = {})
{
    for (const auto& [key, enabled] : expected) {
        const auto it = actual.find(key);
        if (it == actual.end() || skip.count({key.page, key.id}) != 0)
            continue;
        EXPECT_EQ(it->second, enabled) << when << ": " << key.name;
    }
}

}  // namespace controlstates
