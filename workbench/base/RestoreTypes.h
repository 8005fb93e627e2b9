#pragma once
// One row of the save page's restore list: a part of a settings snapshot that the user may
// choose to restore, or a heading that groups the parts below it. The restore grid (grid id 7)
// shows the list and stores the check boxes' state into `selected`; the save page reads it
// when it restores.
//
// Threads: plain values of the user-interface thread.

#include "platform/WinTypes.h"

#include <QList>
#include <QString>

#include <cstdint>

struct RESTORE_TYPE {
    static constexpr int32_t HeadingPart = -1;

    int32_t id = HeadingPart;   // the snapshot part; -1 for a group heading
    QString caption;
    BYTE selected = 0;

    bool IsHeading() const { return id == HeadingPart; }
    bool operator==(const RESTORE_TYPE&) const = default;
};

using RESTORE_TYPE_ARRAY = QList<RESTORE_TYPE>;
