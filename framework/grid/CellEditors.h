#pragma once
// The in-place editor windows of the grid: a one-line edit field, a check box or push
// button, and a drop-down list with its edit field. Each is a Qt control with CQTXCellCtrl
// as its second base. The grid creates them (CQTXGridCtrl::NewCellCtrl), places them over
// the focus cell and ends the edit; the editors keep the keys they use and hand every other
// navigation key back to the grid window as a posted WM_KEYDOWN.
//
// Window styles keep their Windows bits: ES_CENTER and ES_RIGHT align the edit field,
// QTXES_HOMEEND keeps Home and End in it; BS_AUTOCHECKBOX, BS_AUTO3STATE, BS_CHECKBOX,
// BS_3STATE and the push-button styles choose the button; CBS_DROPDOWN gives the list an
// edit field, CBS_DROPDOWNLIST none.
//
// User-interface thread only. The grid frees an editor with DeleteCtrl, which defers the
// deletion to the event loop (an editor may be released from inside its own signal).

#include "framework/grid/CellCtrl.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

class CQTXGridCtrl;
class QKeyEvent;

// What the three editors share: the grid they belong to, their style and id.
class CQTXEditorLink {
public:
    CQTXGridCtrl* Grid() const { return m_pGrid; }
    DWORD Style() const { return m_dwStyle; }
    UINT Id() const { return m_nId; }

protected:
    bool Attach(QWidget* self, CQTXGridHost* parent, DWORD style, UINT id);
    // The grid's routing for keys of its children (Tab and Return); true = eaten. The key
    // may come back rewritten (Ctrl+Tab).
    bool RouteKey(QWidget* self, QKeyEvent* event, UINT& vk);
    void Post(UINT vk, const QKeyEvent* event);
    void HideWidget(QWidget* self);
    void SendCommand(UINT code);

    QPointer<CQTXGridCtrl> m_pGrid;
    DWORD m_dwStyle = 0;
    UINT m_nId = 0;
};

class CQTXEditCtrl : public QLineEdit, public CQTXCellCtrl, public CQTXEditorLink {
    Q_OBJECT
public:
    CQTXEditCtrl();

    void SetFont(const LOGFONTA& font, BOOL redraw) override;
    void SetModified(BOOL modified) override;
    BOOL Enable(BOOL enable) override;
    BOOL Create(DWORD style, CQTXGridHost* parent, UINT id) override;
    BOOL Show(int x, int y, int cx, int cy) override;
    BOOL Hide() override;
    void SetValue(const QString& text, int data) override;
    void GetValue(QString& text, int& data) override;
    BOOL IsModified() override;
    BOOL Destroy() override;
    BOOL IsActive() override;
    BOOL CanCut() override;
    BOOL CanCopy() override;
    BOOL CanPaste() override;
    BOOL CanUndo() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void Undo() override;
    void DeleteCtrl() override;

protected:
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class CQTXButtonCtrl : public QAbstractButton, public CQTXCellCtrl, public CQTXEditorLink {
    Q_OBJECT
public:
    CQTXButtonCtrl();

    void ClickForward(UINT flags, int x, int y) override;
    void SetFont(const LOGFONTA& font, BOOL redraw) override;
    void SetModified(BOOL modified) override;
    BOOL Enable(BOOL enable) override;
    BOOL Create(DWORD style, CQTXGridHost* parent, UINT id) override;
    BOOL Show(int x, int y, int cx, int cy) override;
    BOOL Hide() override;
    void SetValue(const QString& text, int data) override;
    void GetValue(QString& text, int& data) override;
    BOOL IsModified() override;
    BOOL Validate() override;
    BOOL Destroy() override;
    BOOL IsActive() override;
    void DeleteCtrl() override;

    // 0 unchecked, 1 checked, 2 indeterminate.
    int CheckState() const { return m_nCheck; }
    bool IsPushButton() const;

protected:
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    bool IsThreeState() const;
    int m_nCheck = 0;
    int m_nReferenceCheck = 0;
    QPoint m_cellOrigin;
};

class CQTXComboEditCtrl;

class CQTXComboBoxCtrl : public QComboBox, public CQTXCellCtrl, public CQTXEditorLink {
    Q_OBJECT
public:
    CQTXComboBoxCtrl();

    void ClickForward(UINT flags, int x, int y) override;
    void SetFont(const LOGFONTA& font, BOOL redraw) override;
    void SetModified(BOOL modified) override;
    BOOL Enable(BOOL enable) override;
    BOOL Create(DWORD style, CQTXGridHost* parent, UINT id) override;
    BOOL Show(int x, int y, int cx, int cy) override;
    BOOL Hide() override;
    // A data word of -1 shows the text; another selects the last item carrying it. A value
    // the list does not hold shows no value (not the previous cell's).
    void SetValue(const QString& text, int data) override;
    void GetValue(QString& text, int& data) override;
    BOOL IsModified() override;
    BOOL Destroy() override;
    BOOL IsActive() override;
    BOOL CanCut() override;
    BOOL CanCopy() override;
    BOOL CanPaste() override;
    BOOL CanUndo() override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void Undo() override;
    void DeleteCtrl() override;

    void hidePopup() override;
    // The navigation keys of the combo box and of its edit field (from the latter with
    // fromEdit); true when the key was handed to the grid or dropped.
    bool HandleNavigationKey(UINT vk, const QKeyEvent* event, bool fromEdit);
    int ItemHeight() const { return m_nItemHeight; }

protected:
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strReference;
    int m_nItemHeight = 0;
    CQTXComboEditCtrl* m_pEdit = nullptr;
};

// The edit field inside a drop-down list with one; its parent is the combo box.
class CQTXComboEditCtrl : public QLineEdit {
    Q_OBJECT
public:
    explicit CQTXComboEditCtrl(CQTXComboBoxCtrl* combo);

protected:
    bool event(QEvent* event) override;

private:
    CQTXComboBoxCtrl* m_pCombo;
};
