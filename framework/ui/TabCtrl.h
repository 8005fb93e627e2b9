#pragma once
// Tab controls of the main window's page area. CBaseTabCtrl is a tab strip with a display area
// beneath it (the pages lie over GetDisplayRect); it draws through the platform's style
// (draw mode 0), owner-draws its tabs (1), or paints tabs and frame itself (2) through the
// virtual drawing operations. CEnTabCtrl fills those in with shaded or gradient tabs, 3-D
// borders, images and ellipsis-shortened captions, under look flags shared by all its
// instances, and can show one tab's caption in red.
//
// Threads: user-interface thread only; the look flags are one value for the whole process.

#include "platform/WinTypes.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;
class QToolButton;

constexpr UINT ODS_SELECTED = 0x1;

// The drawing record of one tab (or of the pane) handed to the drawing operations.
struct TAB_DRAWITEM {
    QPainter* painter = nullptr;
    int itemId = -1;       // the tab index; -1 for the pane
    UINT itemState = 0;    // ODS_SELECTED for the selected tab
    RECT rcItem;
};

class CBaseTabCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CBaseTabCtrl(QWidget* parent = nullptr);
    ~CBaseTabCtrl() override;

    // Items.
    int InsertItem(int position, const QString& caption, LPARAM data = 0, int image = -1);
    bool DeleteItem(int index);
    void DeleteAllItems();
    int GetItemCount() const { return int(m_items.size()); }
    QString GetItemText(int index) const;
    void SetItemText(int index, const QString& caption);
    LPARAM GetItemData(int index) const;   // -1 for a tab that does not exist
    void SetItemData(int index, LPARAM data);
    int GetItemImage(int index) const;
    void SetItemImage(int index, int image);
    void SetImageList(const QList<QIcon>& images);

    // Selection; SetCurSel returns the previous selection and sends no notification.
    int GetCurSel() const { return m_current; }
    int SetCurSel(int index);

    // Geometry: a tab's rectangle, the tab under a point (-1 none) and the display area under
    // the tabs where the pages lie.
    QRect GetItemRect(int index) const;
    int HitTest(const QPoint& point) const;
    QRect GetDisplayRect() const;
    int TabHeight() const;

    // Tabs too wide for the control at their natural size (the caption in the control's font
    // and 7 pixels on each side) first close up, down to 4 pixels a side, and then draw their
    // captions one or two pixels smaller, so that all of them can be seen at once; the captions
    // stay whole. CaptionFont is the font the captions are measured and drawn in now.
    QFont CaptionFont() const { return m_captionFont; }
    // Tabs that do not fit even so keep their natural size and scroll, as the platform's tab
    // control does: two arrow buttons at the strip's right end move the first shown tab;
    // choosing a tab (by the user or SetCurSel) scrolls it into view. TabStripRect is where
    // tabs can be seen (left of the arrows while they show); FirstShownTab the tab at its left
    // edge. ScrollTabs moves by delta tabs, not beyond the first tab nor past the point where
    // the last one is whole, and says whether anything moved.
    bool TabsOverflow() const;
    QRect TabStripRect() const;
    int FirstShownTab() const { return m_firstShown; }
    bool ScrollTabs(int delta);
    void EnsureVisible(int index);

    COLORREF GetTabColor() const { return m_tabColor; }
    void SetTabColor(COLORREF color);   // COLORREF(-1): none (button face)
    // 0 the platform draws, 1 owner-drawn tabs, 2 the control paints tabs and frame; any other
    // value: false and nothing changes.
    bool SetDrawMode(int mode);
    int GetDrawMode() const { return m_drawMode; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user is changing the selection (TCN_SELCHANGING) and has changed it (TCN_SELCHANGE).
    void selChanging(int from);
    void selChange(int to);

protected:
    virtual void DrawTabItem(TAB_DRAWITEM& item);
    virtual void DrawPaneBorder(TAB_DRAWITEM& item);
    virtual void DrawTabBorder(TAB_DRAWITEM& item);
    virtual COLORREF TabFaceColor(bool selected) const;
    virtual COLORREF TabTextColor(bool selected) const;

    QIcon ItemIcon(int index) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Item {
        QString caption;
        LPARAM data = 0;
        int image = -1;
    };
    int TabWidth(int index) const;
    int TabWidth(int index, const QFont& font, int padding) const;
    int CaptionWidth(const QString& caption, const QFont& font) const;
    int StripWidth() const;
    int StripWidth(const QFont& font, int padding) const;
    // Chooses the caption font and the padding (see CaptionFont).
    void FitTabs();
    bool LastTabShown() const;
    void UpdateScrolling();
    void ChangeSelectionByUser(int index);
    void PaintByStyle(QPainter& painter, bool ownerDrawnTabs);
    void PaintOwnFrame(QPainter& painter);
    void EraseBackground(QPainter& painter);

    QList<Item> m_items;
    // The measured width of each caption by the pixel size of the font it was measured in (the
    // control's font or a smaller one of its kind); emptied when the control's font is another.
    // Captions of tabs deleted and inserted again (the tab bar is rebuilt often) stay measured.
    mutable QHash<QPair<int, QString>, int> m_captionWidths;
    mutable QFont m_widthsFont;
    QFont m_captionFont;
    int m_padding = 14;   // both sides of a caption together
    QList<QIcon> m_images;
    int m_current = -1;
    COLORREF m_tabColor = COLORREF(-1);
    int m_drawMode = 0;
    int m_firstShown = 0;
    QToolButton* m_scrollLeft = nullptr;
    QToolButton* m_scrollRight = nullptr;
};

// Look flags of CEnTabCtrl.
constexpr int ETC_FLAT = 0x1;        // unselected tabs take the tab colour unshaded (unless ETC_BACKTABS)
constexpr int ETC_COLOR = 0x2;       // shading starts from the tab colour instead of button face
constexpr int ETC_SELECTION = 0x4;   // the selected tab lightened by 1.4; all captions window text
constexpr int ETC_GRADIENT = 0x8;    // vertical gradient on displays of more than 15 bits per pixel
constexpr int ETC_BACKTABS = 0x10;   // every tab gets the raised border; unselected shaded by 0.9

class CEnTabCtrl : public CBaseTabCtrl {
    Q_OBJECT
public:
    explicit CEnTabCtrl(QWidget* parent = nullptr);

    // The class-wide look flags become flags when enable is set, else 0.
    static void SetLookFlags(bool enable, int flags);
    static int GetLookFlags();

    // The tab whose caption is drawn in pure red (-1 none).
    void SetHighlightedTab(int index);
    int GetHighlightedTab() const { return m_highlighted; }

    COLORREF TabFaceColor(bool selected) const override;
    COLORREF TabTextColor(bool selected) const override;

    // The rectangle the caption is drawn in for a tab rectangle, and the caption as it fits
    // there (ellipsis-shortened); the image, when there is one, stands at the rectangle's
    // top-left less 19 pixels.
    QRect CaptionRect(const RECT& tabRect, bool selected, bool hasImage) const;
    QString FittedCaption(int index, int width) const;

protected:
    void DrawTabItem(TAB_DRAWITEM& item) override;
    void DrawPaneBorder(TAB_DRAWITEM& item) override;
    void DrawTabBorder(TAB_DRAWITEM& item) override;

private:
    int m_highlighted = -1;
};
