/*
 * Runs the real grid logic against plain fields in place of a window. TestGrid is both the grid
 * and its own host, joined by m_pOwner, which has to be set before columns are added. Tests set
 * inputs such as width, style or shift, call the grid's handlers directly, and read back what the
 * grid asked for from the same object. Notifications travel through the handle of parent into its
 * list of messages. An edit goes from FakeEditor's value through OnCellChanged into cells, where
 * GetCellText finds it again.
 */
#pragma once
// A grid without a window: a host with fixed text metrics (13-pixel lines, 7 pixels a
// character), window-less editors that record what the grid asks of them, a subclass that
// keeps its rows as texts, and a parent that records the notifications.

#include "framework/grid/Grid.h"

#include "platform/Messages.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>

#include <vector>

struct RecordedMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class Recorder : public MessageReceiver {
public:
    LRESULT onMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(RecordedMessage{msg, wParam, lParam});
        return 0;
    }
    int count(UINT msg) const
    {
        int n = 0;
        for (const RecordedMessage& m : messages)
            n += m.msg == msg ? 1 : 0;
        return n;
    }
    // Searches from the newest message back and gives nullptr if there is none. The pointer leads
    // into messages, so it may dangle once another message arrives.
    const RecordedMessage* last(UINT msg) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->msg == msg)
                return &*it;
        return nullptr;
    }
    std::vector<RecordedMessage> messages;
};

class FakeEditor : public CQTXCellCtrl {
public:
    explicit FakeEditor(int kind)
        : kind(kind)
    {
    }
    BOOL Show(int x, int y, int cx, int cy) override
    {
        // Turns position and size into edges: Show(50, 20, 50, 18) gives {50, 20, 100, 38}.
        shown = RECT{x, y, x + cx, y + cy};
        active = true;
        ++shows;
        return TRUE;
    }
    BOOL Hide() override
    {
        active = false;
        ++hides;
        return TRUE;
    }
    // Loading a text is not an edit, so modified is cleared here directly, without counting in
    // resets.
    void SetValue(const QString& text, int data) override
    {
        value = text;
        m_nData = data;
        modified = false;
        ++loads;
    }
    void GetValue(QString& text, int& data) override
    {
        text = value;
        data = m_nData;
    }
    void SetModified(BOOL flag) override
    {
        modified = flag != FALSE;
        // Counts each SetModified call, those with TRUE as well.
        ++resets;
    }
    BOOL IsModified() override { return modified; }
    BOOL Validate() override { return valid; }
    BOOL IsActive() override { return active; }
    void ClickForward(UINT, int x, int y) override { clicks.push_back(POINT{x, y}); }
    // Stands for the user's typing: the value changes and counts as modified, while the data
    // number and loads stay as they were.
    void Type(const QString& text)
    {
        value = text;
        modified = true;
    }

    int kind;
    QString value;
    bool modified = false;
    // Set to false to make Validate refuse the value.
    bool valid = true;
    bool active = false;
    RECT shown;
    int shows = 0;
    int hides = 0;
    int loads = 0;
    int resets = 0;
    std::vector<POINT> clicks;
};

class FakeHost : public CQTXGridHost {
public:
    UINT GetGridStyle() const override { return style; }
    // A shown scroll bar takes 17 pixels from the other direction: 400 wide becomes 383 once the
    // vertical bar shows. ShowScrollBar therefore changes what the grid's next layout sees.
    RECT GetClientRect() const override
    {
        return RECT{0, 0, width - (vShown ? 17 : 0), height - (hShown ? 17 : 0)};
    }
    bool WindowExists() const override { return true; }
    bool IsScrollBarShown(bool vertical) const override { return vertical ? vShown : hShown; }
    int GetScrollBarExtent(bool) const override { return 17; }
    bool CanScroll(bool vertical) const override { return vertical ? vShown : hShown; }
    void ShowScrollBar(bool vertical, bool show) override { (vertical ? vShown : hShown) = show; }
    void SetScrollBarRange(bool vertical, int maxPos, int page) override
    {
        (vertical ? vMax : hMax) = maxPos;
        (vertical ? vPage : hPage) = page;
    }
    void SetScrollBarPos(bool vertical, int pos) override { (vertical ? vPos : hPos) = pos; }
    void InvalidateRect(const RECT*) override { ++invalidations; }
    void UpdateWindow() override {}
    void ScrollWindowContents(int, int) override {}
    void SetGridFocus() override { ++focusTaken; }
    void SetMouseCapture(bool c) override { capture = c; }
    bool HasMouseCapture() const override { return capture; }
    bool IsKeyDown(UINT vk) const override { return (vk == VK_SHIFT && shift) || (vk == VK_CONTROL && ctrl); }
    // A made-up value with no window behind it; it differs from GetGridObject's, so the two can be
    // told apart in a recorded message.
    HWND GetGridHandle() const override { return reinterpret_cast<HWND>(0x4711); }
    WPARAM GetGridObject() const override { return WPARAM(0x4712); }
    HWND GetNotifyWindow() const override { return parent.GetSafeHwnd(); }
    // A negative height gives its size plus 2 (-16 gives 18); zero or a positive one gives the
    // fixed 13.
    int GetTextHeight(const LOGFONTA& font) const override { return font.lfHeight < 0 ? -font.lfHeight + 2 : 13; }
    // Width is the longest line at 7 pixels a character, whatever the font; nothing is wrapped.
    // "ab\nabcd" measures 28 wide and two lines high, an empty text 0 wide and one line high.
    SIZE MeasureText(const LOGFONTA& font, const QString& text, UINT, int) const override
    {
        const QStringList lines = text.split(QLatin1Char('\n'));
        int w = 0;
        for (const QString& line : lines)
            w = std::max(w, int(line.size()) * 7);
        return SIZE{w, LONG(lines.size()) * GetTextHeight(font)};
    }
    // The list keeps each pointer for the tests, but nothing here takes one out: an entry must not
    // be used after its column has freed the editor.
    CQTXCellCtrl* NewCellCtrl(int kind) override
    {
        auto* editor = new FakeEditor(kind);
        editors.push_back(editor);
        return editor;
    }
    void ShowResizeCursor(bool show) override { resizeCursor = show; }
    void SetTrackingLine(int x) override { trackingX = x; }
    void ShowToolTip(const QString& text, POINT where) override
    {
        tipText = text;
        tipAt = where;
        tipShown = true;
    }
    // Leaves tipText and tipAt alone, so the last tip can still be read after it is hidden.
    void HideToolTip() override { tipShown = false; }
    bool IsToolTipVisible() const override { return tipShown; }
    bool IsPointOverGrid(POINT) const override { return true; }

    UINT style = 0;
    int width = 400;
    int height = 200;
    bool vShown = false;
    bool hShown = false;
    int vMax = 0, hMax = 0, vPage = 0, hPage = 0, vPos = 0, hPos = 0;
    int invalidations = 0;
    int focusTaken = 0;
    bool capture = false;
    bool shift = false;
    bool ctrl = false;
    bool resizeCursor = false;
    int trackingX = -1;
    QString tipText;
    POINT tipAt;
    bool tipShown = false;
    std::vector<FakeEditor*> editors;   // owned by the grid's columns
    mutable Recorder parent;
};

// Rows of texts; every column 50 pixels wide with a text editor.
class TestGrid : public CQTXGrid, public FakeHost {
public:
    // Column c covers x from 50 * c to 50 * c + 49 while unscrolled and has id 100 + c. The rows
    // come last because SetRows makes one text for each existing column.
    explicit TestGrid(int columns = 4, int rows = 20, UINT gridStyle = 0)
    {
        style = gridStyle;
        m_pOwner = this;
        for (int c = 0; c < columns; ++c) {
            AddColumn(50, QStringLiteral("C%1").arg(c), DT_CENTER | DT_VCENTER | DT_SINGLELINE, DT_CENTER, 0, 0,
                      UINT(100 + c));
            SetColumnEditor(c, 1, WS_CHILD, UINT(100 + c));
        }
        SetRows(rows);
    }
    // The texts are in place before SetRowCount, so the grid never counts rows that cells does not
    // hold yet.
    void SetRows(int rows)
    {
        cells.clear();
        for (int r = 0; r < rows; ++r) {
            QStringList row;
            for (int c = 0; c < GetColumnCount(); ++c)
                row << QStringLiteral("r%1c%2").arg(r).arg(c);
            cells << row;
        }
        SetRowCount(rows, FALSE);
        UpdateFontsAndLayout();
    }
    void GetCellText(int column, int row, QString& text, int& data) override
    {
        data = 0;
        // Outside the stored texts a cell is empty, as for a column added after SetRows.
        text = (row >= 0 && row < cells.size() && column >= 0 && column < cells[row].size()) ? cells[row][column]
                                                                                             : QString();
    }
    // Counts refused commits too. With accept off it returns before the store, so cells keeps the
    // old text; otherwise the text is stored before the base class goes on. The cell must exist in
    // cells, and its column must have an editor.
    BOOL OnCellChanged(int column, int row) override
    {
        ++commits;
        if (!accept)
            return FALSE;
        QString text;
        int data = 0;
        GetCellCtrl(column, row)->GetValue(text, data);
        cells[row][column] = text;
        return CQTXGrid::OnCellChanged(column, row);
    }
    void OnColumnWidthChanged(int column, int width) override
    {
        widthChanges.push_back(POINT{column, width});
    }
    void OnColumnHeaderReleased(int column, int headerRow) override
    {
        released.push_back(POINT{column, headerRow});
    }
    // The cast holds because NewCellCtrl makes only FakeEditors. Gives nullptr for a column that
    // has no editor yet.
    FakeEditor* EditorOf(int column) { return static_cast<FakeEditor*>(GetColumn(column).editor); }
    using CQTXGridCore::GetColumnAt;
    using CQTXGridCore::GetRowAt;

    QVector<QStringList> cells;
    bool accept = true;
    int commits = 0;
    std::vector<POINT> widthChanges;
    std::vector<POINT> released;
};
