#pragma once
// The in-place editor interface the grid talks to. The window-less CQTXCellCtrl itself is
// the grid's default editor: it stores a value, never reports a modification and so never
// commits anything. The editor windows (CellEditors.h) implement the same interface as their
// second base, so the grid holds an interface pointer and the window is the same object.
//
// Values are a text and a data word: check boxes use 0 unchecked, 1 checked, 2 indeterminate;
// drop-down lists the item data of the selected item, -1 for none.
//
// User-interface thread only. The grid owns the editors of its columns and releases them with
// DeleteCtrl (Grid.h, DestroyCellCtrl).

#include "framework/grid/GridTypes.h"

#include <QString>

class CQTXGridHost;

class CQTXCellCtrl {
public:
    CQTXCellCtrl() = default;
    virtual ~CQTXCellCtrl() = default;
    CQTXCellCtrl(const CQTXCellCtrl&) = delete;
    CQTXCellCtrl& operator=(const CQTXCellCtrl&) = delete;

    // The interface in slot order.
    virtual void ClickForward(UINT flags, int x, int y);
    virtual void SetFont(const LOGFONTA& font, BOOL redraw);
    virtual void SetModified(BOOL modified);
    virtual BOOL Enable(BOOL enable);
    virtual BOOL Create(DWORD style, CQTXGridHost* parent, UINT id);
    virtual BOOL Show(int x, int y, int cx, int cy);
    virtual BOOL Hide();
    virtual void SetValue(const QString& text, int data);
    virtual void GetValue(QString& text, int& data);
    virtual BOOL IsModified();
    virtual BOOL Validate();
    virtual BOOL Destroy();
    virtual BOOL IsActive();
    virtual BOOL CanCut();
    virtual BOOL CanCopy();
    virtual BOOL CanPaste();
    virtual BOOL CanUndo();
    virtual void Cut();
    virtual void Copy();
    virtual void Paste();
    virtual void Undo();

    // Frees the object after Destroy. Window editors defer the deletion to the event loop, so
    // an editor may be released from inside one of its own signals.
    virtual void DeleteCtrl();

    void SetFocusStyle(const GRID_FOCUS_STYLE* style) { m_pFocusStyle = style; }
    const GRID_FOCUS_STYLE* GetFocusStyle() const { return m_pFocusStyle; }

protected:
    const GRID_FOCUS_STYLE* m_pFocusStyle = nullptr;
    QString m_strText;
    int m_nData = 0;
};
