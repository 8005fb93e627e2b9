/*
 * Supplies a parent window that logs each message it gets and a grid whose texts are computed on
 * demand, so 100000 rows need no stored texts. A request for a text finds a committed edit or
 * builds a default from row and column; a commit stores the edit under the same key. Settle()
 * follows input so that posted work is done before a test looks.
 */
#pragma once
// Grid windows for the offscreen tests: a parent that records the notifications and a
// subclass that computes its cells and keeps the edited ones.

#include "framework/grid/CellEditors.h"
#include "framework/grid/GridCtrl.h"

#include "platform/Messages.h"

#include <QApplication>
#include <QHash>
#include <QWidget>

#include <vector>

class ParentWindow : public QWidget, public MessageReceiver {
public:
    ParentWindow() { resize(700, 400); }
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back({msg, wParam, lParam});
        return 0;
    }
    int count(UINT msg) const
    {
        int n = 0;
        for (const auto& m : messages)
            n += m.msg == msg ? 1 : 0;
        return n;
    }
    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;
};

class CellsGrid : public CQTXGridCtrl {
public:
    CellsGrid(QWidget* parent, int columns, int rows, DWORD style = 0)
        : CQTXGridCtrl(parent, style)
    {
        for (int c = 0; c < columns; ++c) {
            AddColumn(60, QStringLiteral("Column %1").arg(c), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0, 0, UINT(10 + c));
            SetColumnEditor(c, 1, WS_CHILD | ES_CENTER);
        }
        SetRowCount(rows, FALSE);
        UpdateFontsAndLayout();
    }
    // Ends the edit while the object is still a CellsGrid: a commit made here reaches
    // OnCellChanged() below, and the hashes it writes to still exist.
    ~CellsGrid() override { EndEdit(TRUE); }

    void GetCellText(int column, int row, QString& text, int& data) override
    {
        // Row and column share one key, unique while columns stay under 1000: row 99989, column 2
        // gives 99989002. The 64-bit product keeps larger rows from overflowing.
        data = checks.value(qint64(row) * 1000 + column, 0);
        if (GetColumnInfo(column, row).frameType == DFC_BUTTON) {
            text.clear();
            return;
        }
        const auto it = edits.constFind(qint64(row) * 1000 + column);
        text = it != edits.constEnd() ? *it : QStringLiteral("r%1c%2").arg(row).arg(column);
    }
    BOOL OnCellChanged(int column, int row) override
    {
        QString text;
        int data = 0;
        GetCellCtrl(column, row)->GetValue(text, data);
        if (GetColumnInfo(column, row).frameType == DFC_BUTTON)
            checks[qint64(row) * 1000 + column] = data;
        else
            edits[qint64(row) * 1000 + column] = text;
        ++commits;
        return TRUE;
    }
    const GRID_CELL_FORMAT& GetCellFormat(int column, int row) override
    {
        // The initial -1, -1 matches no data cell, so the special format is off until a test sets
        // it.
        if (overflowCell == POINT{column, row})
            return overflowFormat;
        return CQTXGridCtrl::GetCellFormat(column, row);
    }

    QHash<qint64, QString> edits;
    QHash<qint64, int> checks;
    int commits = 0;
    POINT overflowCell{-1, -1};
    GRID_CELL_FORMAT overflowFormat;
};

// Lets the posted key messages of the editors arrive.
inline void Settle()
{
    // Handling one event may post another, so a single pass could stop halfway.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
