#pragma once
// The framework's own-look controls, used above all by the chart's small dialogs and menus:
// - CNonEscapableDialog: a modal dialog that neither Enter nor Escape closes; only its close
//   box (IDCANCEL) or its own code (done) ends it.
// - CMyDialog: a CNonEscapableDialog in the framework's colours.
// - CMyButton: a push button with a striped face and a dotted rounded focus frame, or a check
//   box whose state toggles on each click.
// - CMyComboBox: a combo box with a colour and a grey secondary text per item, a striped
//   selection bar, and a mode that paints each Cyrillic letter red.
// - CMyMenu: a popup menu whose item texts come from an id list.
// The framework's colours apply only on displays of more than 16 bits per pixel
// (DisplayBitsPerPixel, read when the object is built); shallower displays get the system's.
//
// Threads: user-interface thread only.

#include "framework/core/StringList.h"
#include "platform/WinTypes.h"

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QPolygon>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <memory>

// Shades a colour: a factor below 0 multiplies each component by 1 + factor; otherwise each
// component moves toward 255 by factor (component + (255 - component) × factor), truncated.
COLORREF ShadeColor(COLORREF color, double factor);
// The dotted rounded focus frame: an octagon with corners cut by 2 pixels.
QPolygon FocusOctagon(const QRect& rect);

class CNonEscapableDialog : public QDialog {
    Q_OBJECT
public:
    explicit CNonEscapableDialog(QWidget* parent = nullptr);

    // OK and Cancel do nothing: the dialog's own code ends it with done().
    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;   // ends the dialog with IDCANCEL
};

class CMyDialog : public CNonEscapableDialog {
    Q_OBJECT
public:
    explicit CMyDialog(QWidget* parent = nullptr, bool coloured = true);

    bool IsColoured() const { return m_bColoured; }
    void SetButtonColouring(bool on);
    void SetEditColouring(bool on);
    void SetShadeFactor(double factor);

    // The colours as the dialog uses them now.
    COLORREF TextColor() const { return m_clrText; }
    COLORREF ButtonColor() const { return m_clrButton; }
    COLORREF BackgroundColor() const;

protected:
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void ApplyColours();

    bool m_bColoured;
    bool m_bColourButtons = false;
    bool m_bColourEdits = false;
    double m_dShade = 1.0;
    COLORREF m_clrText;
    COLORREF m_clrButton;
    COLORREF m_clrBackground;
};

class CMyButton : public QPushButton {
    Q_OBJECT
public:
    enum Kind { PushButton = 0, CheckBox = 2 };

    explicit CMyButton(QWidget* parent = nullptr);
    CMyButton(const QString& text, QWidget* parent = nullptr);

    // 1 becomes 0, anything else 1.
    static int NextCheckState(int state) { return state == 1 ? 0 : 1; }

    bool m_bFocusFrame = true;
    COLORREF m_clrFace;
    COLORREF m_clrText;
    bool m_bColourMode;
    int m_nCheckState = 0;
    int m_nKind = PushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DrawFocusFrame(QPainter& p, const QRect& r);
};

// Item drawing of CMyComboBox.
constexpr int MCB_CHAR_COLORS = 0x1;      // Cyrillic letters red, the rest black
constexpr int MCB_SECONDARY_OWN_FONT = 0x2;   // the secondary text in the box's own font

// True for the letters code page 1251 holds at 0xC0 to 0xFF (А to я).
bool IsRedComboLetter(QChar c);
// Where a secondary text of that width starts: right-aligned 2 pixels from the item's right edge
// when it fits between the main text's end + 1 and there, otherwise right after the main text.
int SecondaryTextLeft(int mainTextEnd, int itemRight, int secondaryWidth);

class CMyComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CMyComboBox(QWidget* parent = nullptr);
    ~CMyComboBox() override;

    void SetItemColor(int index, COLORREF color) { m_mapColors[index] = color; update(); }
    void SetItemSecondaryText(int index, const QString& text) { m_mapSecondary[index] = text; update(); }
    // The byte-wise comparison of the original, reversed: -1, 0 or 1 for second < = > first.
    static int CompareItemText(const QString& first, const QString& second);
    // The item height: the fixed one when 1 or more, else twice the text's height.
    int MeasureItemHeight(int index) const;

    // Paints one item into a rectangle (the list's rows and the closed box use it).
    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected, bool droppedDown) const;

    int m_nDrawFlags = 0;
    int m_nItemHeight = -1;
    QFont m_font;
    QMap<int, COLORREF> m_mapColors;
    QMap<int, QString> m_mapSecondary;
    COLORREF m_clrSelection = 0xF78031;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showPopup() override;
    void hidePopup() override;

private:
    class Delegate;
    bool m_dropped = false;
};

class CMyMenu : public QMenu {
    Q_OBJECT
public:
    explicit CMyMenu(QWidget* parent = nullptr);
    ~CMyMenu() override;

    // The texts of the items by command id.
    RM_STRINGLIST& Names() { return *m_pNames; }
    // Adds an item whose text is its id's name ("error" when the list has none).
    QAction* AppendItem(UINT id);
    void AppendSeparator() { addSeparator(); }
    // Adds an owned submenu titled with the id's name.
    CMyMenu* AppendSubMenu(UINT id);
    // The text an item of that id shows.
    QString ItemText(UINT id) const { return m_pNames->GetName(id); }

    // Shows the menu at (x, y) only when an owner window is given. With TPM_RETURNCMD the chosen
    // id is returned (0 none); otherwise the command goes to the owner (commandChosen, and
    // WM_COMMAND when the owner takes messages) and the result is whether one was chosen.
    int TrackPopupMenu(UINT flags, int x, int y, QWidget* owner, const QRect* rect = nullptr);

    static constexpr int kItemHeight = 16;
    static constexpr UINT TPM_RETURNCMD = 0x100;

signals:
    void commandChosen(UINT id);

private:
    std::unique_ptr<RM_STRINGLIST> m_pNames;
    QList<CMyMenu*> m_subMenus;
    QFont m_font;
};
