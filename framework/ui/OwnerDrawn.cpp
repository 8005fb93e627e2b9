/*
 * Paints and drives Qt widgets that pick their own colours instead of leaving them to the style.
 * Dialogs set theirs through the palette, buttons and combo boxes draw from public fields in
 * paintEvent, and menus use a style sheet. The combo box sends both its closed field and, through
 * its delegate, its list rows into the same DrawItem. A menu stores the command id in the action's
 * data, refreshes texts from it before showing and reads the choice back from it. Dialogs and
 * buttons settle in the constructor, from the display depth, whether the custom colours apply.
 */
#include "framework/ui/OwnerDrawn.h"

#include "framework/ui/ControlHelpers.h"
#include "framework/ui/Window.h"
#include "platform/Messages.h"
#include "platform/QtConvert.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <qdrawutil.h>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <cstring>

namespace {

bool DeepDisplay()
{
    return DisplayBitsPerPixel() > 16;
}

// The dash pattern counts in pen widths, so a 1-pixel pen gives one pixel on and two off. The pen
// is cosmetic and therefore keeps that width under any painter scaling, and the flat cap keeps
// dots from growing into the gaps.
QPen DottedPen(COLORREF color)
{
    QPen pen(ToQColor(color), 1);
    pen.setCosmetic(true);
    pen.setDashPattern({1.0, 2.0});
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

} // namespace

COLORREF ShadeColor(COLORREF color, double factor)
{
    // BYTE(...) drops the fraction. A component of 200 with factor -0.25 gives 150; a component of
    // 100 with factor 0.5 gives 100 + 77.5, stored as 177. The clamp matters for factors outside
    // -1 to 1, which would otherwise leave the byte range.
    auto shade = [factor](BYTE c) {
        if (factor < 0)
            return BYTE(std::clamp(c * (1.0 + factor), 0.0, 255.0));
        return BYTE(std::clamp(c + (255 - c) * factor, 0.0, 255.0));
    };
    return RGB(shade(GetRValue(color)), shade(GetGValue(color)), shade(GetBValue(color)));
}

QPolygon FocusOctagon(const QRect& r)
{
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    // Nine points for eight corners: the first is repeated at the end because drawPolyline does
    // not close a figure. QRect's right and bottom are the last pixels inside, so the outline
    // stays within r.
    return QPolygon({QPoint(l + 2, t), QPoint(rr - 2, t), QPoint(rr, t + 2), QPoint(rr, b - 2), QPoint(rr - 2, b),
                     QPoint(l + 2, b), QPoint(l, b - 2), QPoint(l, t + 2), QPoint(l + 2, t)});
}

// ---- CNonEscapableDialog ----------------------------------------------------------------------

CNonEscapableDialog::CNonEscapableDialog(QWidget* parent)
    : QDialog(parent)
{
}

// Accepting these keys without calling the base class keeps QDialog from acting on them and stops
// the event from travelling on to the parent widget. Any other key gets the normal QDialog
// handling.
void CNonEscapableDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CNonEscapableDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // QDialog's own closeEvent goes through reject(), which is empty in this class, so the dialog
    // would stay open. done() gets round that and sets the result that exec() returns.
    done(IDCANCEL);
}

// ---- CMyDialog --------------------------------------------------------------------------------

CMyDialog::CMyDialog(QWidget* parent, bool coloured)
    : CNonEscapableDialog(parent)
    , m_bColoured(coloured && DeepDisplay())
{
    // COLORREF holds blue in the high byte and red in the low one, so 0xFF0000 is pure blue, not
    // red.
    m_clrText = m_bColoured ? COLORREF(0xFF0000) : COLORREF(0);
    m_clrButton = m_bColoured ? COLORREF(0xF2EDE7) : GetSysColorRef(SysColor::ButtonFace);
    m_clrBackground = m_bColoured ? COLORREF(0xE0E0E1) : GetSysColorRef(SysColor::ButtonFace);
    ApplyColours();
}

COLORREF CMyDialog::BackgroundColor() const
{
    if (!m_bColoured)
        return GetSysColorRef(SysColor::ButtonFace);
    // A factor of exactly 1.0 stands for no shading and selects the fixed background, although
    // ShadeColor itself would turn 1.0 into white. Any other factor shades the system's button
    // face, so 0.0 gives that face unchanged.
    if (m_dShade != 1.0)
        return ShadeColor(GetSysColorRef(SysColor::ButtonFace), m_dShade);
    return m_clrBackground;
}

void CMyDialog::SetButtonColouring(bool on)
{
    m_bColourButtons = on;
    ApplyColours();
}

void CMyDialog::SetEditColouring(bool on)
{
    m_bColourEdits = on;
    ApplyColours();
}

void CMyDialog::SetShadeFactor(double factor)
{
    m_dShade = factor;
    ApplyColours();
}

// Builds on the current palette and overrides just the roles the flags ask for. An uncoloured
// dialog returns before touching anything and so keeps the palette it inherited. The setters call
// this at once, so a change shows on an open dialog too.
void CMyDialog::ApplyColours()
{
    if (!m_bColoured)
        return;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(BackgroundColor()));
    if (m_dShade == 1.0)
        pal.setColor(QPalette::WindowText, ToQColor(m_clrText));
    if (m_bColourButtons)
        pal.setColor(QPalette::Button, ToQColor(m_clrButton));
    if (m_bColourEdits) {
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, ToQColor(m_clrText));
    }
    setPalette(pal);
    // Without this a child widget need not paint its Window colour, as Qt would let the parent's
    // background show through.
    setAutoFillBackground(true);
}

void CMyDialog::showEvent(QShowEvent* event)
{
    // Applied again on showing because a shaded background derives from the system's button face,
    // which may have changed since construction.
    ApplyColours();
    CNonEscapableDialog::showEvent(event);
}

void CMyDialog::childEvent(QChildEvent* event)
{
    CNonEscapableDialog::childEvent(event);
}

// ---- CMyButton --------------------------------------------------------------------------------

CMyButton::CMyButton(QWidget* parent)
    : CMyButton(QString(), parent)
{
}

CMyButton::CMyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_bColourMode(DeepDisplay())
{
    m_clrFace = m_bColourMode ? COLORREF(0xEAE2D9) : GetSysColorRef(SysColor::ButtonFace);
    m_clrText = m_bColourMode ? COLORREF(0xFF0000) : GetSysColorRef(SysColor::ButtonText);
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let a
    // focused one take over the default role and its sunken frame in paintEvent.
    setAutoDefault(false);
}

void CMyButton::DrawFocusFrame(QPainter& p, const QRect& r)
{
    p.save();
    p.setPen(DottedPen(m_clrText));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(FocusOctagon(r));
    p.restore();
}

// Draws the whole button without the style. The check box branch returns early; a push button is
// built up in layers: flat face, stripes, frame, text, focus frame. The order matters, since each
// layer covers what lies beneath it.
void CMyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, ToQColor(m_clrFace));
    const QColor textColor = isEnabled() ? ToQColor(m_clrText) : GetSysColor(SysColor::GrayText);
    if (m_nKind == CheckBox) {
        const QRect box(1, 1, 16, 16);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        // A 1-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
        // so the rectangle is reduced by one to fill exactly the 16 by 16 box.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        if (m_nCheckState == 1) {
            // The state shows as a tick in the box.
            p.setPen(QPen(Qt::black, 2));
            p.drawPolyline(QPolygon({QPoint(4, 9), QPoint(7, 12), QPoint(13, 5)}));
        }
        p.setPen(textColor);
        p.drawText(QRect(20, 0, client.width() - 20, client.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text());
        if (hasFocus())
            DrawFocusFrame(p, client.adjusted(1, 2, -2, -3));
        return;
    }
    if (m_bColourMode) {
        // Stripes are 100 pixels wide and each is one blue level brighter than the one before.
        // With the default face, whose blue is 0xEA (234), a button 250 pixels wide gets 234, 235
        // and 236, the last stripe being 50 pixels wide. Blue stops at 255.
        for (int x = 0, i = 0; x < client.width(); x += 100, ++i) {
            const COLORREF c = RGB(GetRValue(m_clrFace), GetGValue(m_clrFace), BYTE(std::min(255, GetBValue(m_clrFace) + i)));
            p.fillRect(QRect(x, 0, std::min(100, client.width() - x), client.height()), ToQColor(c));
        }
    }
    QRect r = client;
    const QPalette pal = palette();
    if (isDown())
        qDrawShadeRect(&p, r, pal, true, 1, 0);
    else if (isDefault())
        qDrawShadePanel(&p, r, pal, true, 2);
    else
        qDrawShadePanel(&p, r, pal, false, 2);
    r.adjust(2, 2, -2, -2);
    const QFontMetrics fm(font());
    // The text is measured first because its height depends on how it wraps in this width; the
    // 10000 is only room to grow. The block is then centred by hand: 16 pixels of text in 30 start
    // 7 pixels down. Text taller than the button overhangs top and bottom.
    const QRect measured = fm.boundingRect(QRect(0, 0, r.width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter, text());
    QRect textRect(r.left(), r.top() + (r.height() - measured.height()) / 2, r.width(), measured.height());
    if (isDown())
        textRect.translate(1, 0);
    p.setPen(textColor);
    p.drawText(textRect, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text());
    if (hasFocus() && m_bFocusFrame)
        DrawFocusFrame(p, r.adjusted(2, 2, -3, -3));
}

void CMyButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits clicked() from here, before the state changes below. A slot connected
    // to clicked() therefore still reads the old m_nCheckState.
    QPushButton::mouseReleaseEvent(event);
    if (m_nKind == CheckBox && event->button() == Qt::LeftButton) {
        m_nCheckState = NextCheckState(m_nCheckState);
        repaint();
    }
}

// ---- CMyComboBox ------------------------------------------------------------------------------

bool IsRedComboLetter(QChar c)
{
    // The range is one unbroken run of 64 letters. Ё (0x0401) and ё (0x0451) lie outside it and
    // stay black.
    return c.unicode() >= 0x0410 && c.unicode() <= 0x044F;
}

// With the main text ending at 50 and the item at 200, the free span is 51 to 198. A width of 40
// fits and starts at 158; a width of 160 does not and starts at 51, running past the right edge.
int SecondaryTextLeft(int mainTextEnd, int itemRight, int secondaryWidth)
{
    const int from = mainTextEnd + 1;
    const int to = itemRight - 2;
    if (secondaryWidth <= to - from)
        return to - secondaryWidth;
    return from;
}

class CMyComboBox::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(CMyComboBox* combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row number is the key into the combo's colour and secondary text maps, so those
        // entries belong to positions and do not follow an item that moves.
        m_combo->DrawItem(*painter, option.rect, index.row(), option.state & QStyle::State_Selected, true);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(option.rect.width(), m_combo->MeasureItemHeight(index.row()));
    }

private:
    CMyComboBox* m_combo;
};

CMyComboBox::CMyComboBox(QWidget* parent)
    : QComboBox(parent)
{
    CreateFontByFace(m_font, 13, QStringLiteral("Arial"));
    // setItemDelegate does not take ownership. The combo is the delegate's parent, which deletes
    // it and keeps m_combo valid for the delegate's whole life.
    setItemDelegate(new Delegate(this));
}

CMyComboBox::~CMyComboBox() = default;

int CMyComboBox::CompareItemText(const QString& first, const QString& second)
{
    // The arguments are swapped here, which is what reverses the order: first "a" and second "b"
    // give 1. If one text begins with the other, length decides, so first "ab" and second "a" give
    // -1.
    const QByteArray a = second.toUtf8();
    const QByteArray b = first.toUtf8();
    const int c = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int CMyComboBox::MeasureItemHeight(int index) const
{
    if (m_nItemHeight >= 1)
        return m_nItemHeight;
    const QFontMetrics fm(m_font);
    // Only a row with text gets the double height; an empty row or an index out of range gets a
    // single line.
    if (index >= 0 && index < count() && !itemText(index).isEmpty())
        return 2 * fm.height();
    return fm.height();
}

void CMyComboBox::DrawItem(QPainter& p, const QRect& rect, int index, bool selected, bool droppedDown) const
{
    // An index of -1, a combo box without a current item, ends here and leaves just the frame that
    // paintEvent has drawn.
    if (index < 0 || index >= count())
        return;
    p.save();
    const QString text = itemText(index);
    const QString secondary = m_mapSecondary.value(index);
    const COLORREF color = m_mapColors.value(index, RGB(0, 0, 0));
    QColor textColor = ToQColor(color);
    if (droppedDown && selected) {
        // Black is also the value for items without a colour of their own, so it turns white to
        // stay readable on the selection bar. Items in other colours keep them.
        if (color == RGB(0, 0, 0))
            textColor = Qt::white;
        const int blue = GetBValue(m_clrSelection);
        // Sizes the stripes so that blue climbs to about 255 across the row. The default selection
        // has blue 247, leaving 8 levels: 200 pixels give 200 / 8 + 1 = 26 per stripe, hence 8
        // stripes from 247 to 254. The + 1 also keeps the step above zero in narrow rows, without
        // which the loop would not end.
        const int stripe = rect.width() / std::max(1, 255 - blue) + 1;
        for (int x = rect.left(), i = 0; x <= rect.right(); x += stripe, ++i) {
            const COLORREF c = RGB(GetRValue(m_clrSelection), GetGValue(m_clrSelection), BYTE(std::min(255, blue + i)));
            p.fillRect(QRect(x, rect.top(), std::min(stripe, rect.right() - x + 1), rect.height()), ToQColor(c));
        }
    } else if (droppedDown) {
        p.fillRect(rect, palette().base());
    }
    const QRect textRect = rect.adjusted(1, 0, 0, 0);
    p.setFont(m_font);
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics fm(m_font);
    // This mode ignores both the item's colour and its secondary text, and it places characters
    // one by one by their own advance, so kerning between them is lost.
    if (m_nDrawFlags & MCB_CHAR_COLORS) {
        int x = textRect.left();
        for (const QChar c : text) {
            p.setPen(IsRedComboLetter(c) ? QColor(255, 0, 0) : QColor(0, 0, 0));
            p.drawText(QRect(x, textRect.top(), fm.horizontalAdvance(c) + 1, textRect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString(c));
            x += fm.horizontalAdvance(c);
        }
    } else {
        p.setPen(textColor);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        if (!secondary.isEmpty()) {
            QFont small = m_font;
            if (!(m_nDrawFlags & MCB_SECONDARY_OWN_FONT)) {
                LOGFONTA lf = FromQFont(m_font);
                lf.lfHeight = 10;
                small = ToQFont(lf);
                small.setFamily(m_font.family());
            }
            p.setFont(small);
            const int mainEnd = textRect.left() + fm.horizontalAdvance(text);
            const int width = QFontMetrics(small).horizontalAdvance(secondary);
            // QRect::right() is the last pixel inside, while SecondaryTextLeft expects the edge
            // just past it, hence the + 1.
            const int left = SecondaryTextLeft(mainEnd, rect.right() + 1, width);
            p.setPen(GetSysColor(SysColor::GrayText));
            p.drawText(QRect(left, textRect.top(), std::max(width, rect.right() + 1 - left), textRect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, secondary);
        }
    }
    p.restore();
}

void CMyComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Text and icon are emptied so that the style contributes only the frame and arrow; DrawItem
    // then paints the current item in its own font and colours. An editable box is left to its
    // line edit.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    if (!isEditable())
        DrawItem(painter, field, currentIndex(), false, false);
}

void CMyComboBox::showPopup()
{
    m_dropped = true;
    QComboBox::showPopup();
}

void CMyComboBox::hidePopup()
{
    m_dropped = false;
    QComboBox::hidePopup();
}

// ---- CMyMenu ----------------------------------------------------------------------------------

CMyMenu::CMyMenu(QWidget* parent)
    : QMenu(parent)
    , m_pNames(std::make_unique<RM_STRINGLIST>())
{
    CreateFontByFace(m_font, 14, QStringLiteral("Arial"));
    setFont(m_font);
    const COLORREF menu = GetSysColorRef(SysColor::Menu);
    // Flipping all 24 colour bits gives the border of the selected item: a menu colour of 0xF0F0F0
    // yields 0x0F0F0F.
    const COLORREF inverse = menu ^ 0xFFFFFF;
    auto css = [](COLORREF c) { return ToQColor(c).name(); };
    setStyleSheet(QStringLiteral("QMenu { background: %1; }"
                                 "QMenu::item { height: %3px; padding: 0px 8px 0px 30px; min-width: 50px;"
                                 " color: black; background: %1; border: 1px solid %1; }"
                                 "QMenu::item:selected { border: 1px solid %2; }")
                      .arg(css(menu), css(inverse))
                      .arg(kItemHeight - 2));
    connect(this, &QMenu::aboutToShow, this, [this] {
        // Texts are taken from the id list when the menu is shown, as it may change meanwhile.
        for (QAction* a : actions()) {
            // Separators and submenu entries are given no id by this class. Without the test their
            // data would read as 0 and their text would be replaced by the name of id 0.
            if (!a->isSeparator() && !a->menu())
                a->setText(ItemText(a->data().toUInt()));
        }
    });
}

CMyMenu::~CMyMenu() = default;

QAction* CMyMenu::AppendItem(UINT id)
{
    QAction* action = addAction(ItemText(id));
    action->setData(id);
    return action;
}

CMyMenu* CMyMenu::AppendSubMenu(UINT id)
{
    // The new menu is a child of this one and is deleted with it. It looks names up in its own
    // list, filled here from this menu's, so the names should be in place before this call.
    auto* sub = new CMyMenu(this);
    *sub->m_pNames = *m_pNames;
    sub->setTitle(ItemText(id));
    addMenu(sub);
    m_subMenus.append(sub);
    return sub;
}

int CMyMenu::TrackPopupMenu(UINT flags, int x, int y, QWidget* owner, const QRect*)
{
    if (!owner)
        return 0;
    // exec() blocks in its own event loop until the menu closes, takes screen coordinates and also
    // returns actions chosen in submenus. It returns null when the menu is dismissed, which
    // becomes id 0, so 0 cannot serve as a command id.
    QAction* chosen = exec(QPoint(x, y));
    const UINT id = chosen ? chosen->data().toUInt() : 0;
    if (flags & TPM_RETURNCMD)
        return int(id);
    if (id != 0) {
        // Slots connected directly run before this call returns, whereas WM_COMMAND is posted and
        // reaches the owner later.
        emit commandChosen(id);
        if (auto* receiver = dynamic_cast<MessageReceiver*>(owner))
            PostMessage(receiver->GetSafeHwnd(), WM_COMMAND, WPARAM(id), 0);
    }
    return id != 0 ? 1 : 0;
}
