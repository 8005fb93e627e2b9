/*
 * Gives Qt widgets the services of a Win32 dialog. SetDlgCtrlID fills one index for the whole
 * process, and GetDlgCtrlID and GetDlgItem answer from it, following parent links at the time of
 * the call. SetWidgetText and GetWidgetText test for the widget types in the same order, so both
 * address the same text of a widget. The dialog-unit functions all rest on DialogBaseUnits, and
 * the colours are read from the application palette at each call. The only other shared state is
 * the override of the display depth.
 */
#include "framework/ui/Window.h"

#include "platform/QtConvert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QVarLengthArray>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <atomic>

namespace {

constexpr const char* kCtrlIdProperty = "mvCtrlId";

// 0 means that no override is set.
std::atomic<int> g_depthOverride{0};

// Every widget that carries a control id, by id, in the order the ids were given. A widget
// leaves its list when it is destroyed or given another id (or 0). Where it sits is not kept:
// a lookup keeps the widgets under the parent asked about, so that a control moved to another
// parent or window (alone, or with the widget it lies in) needs no update. Destroyed widgets
// are only compared by address, never reached. User-interface thread only.
class ControlIdIndex {
public:
    void Set(QWidget* widget, int id)
    {
        const auto known = m_idOf.constFind(widget);
        if (known != m_idOf.constEnd()) {
            // Giving the same id again keeps the widget's place in its list.
            if (*known == id)
                return;
            Drop(widget, *known);
        } else {
            // Connected only at the first id. The widget's entry then stays in m_idOf, even with
            // id 0, until the widget is destroyed, so a later id adds no second connection.
            // Capturing this is sound because the index is never destroyed.
            QObject::connect(widget, &QObject::destroyed, [this](QObject* gone) { Forget(gone); });
        }
        m_idOf.insert(widget, id);
        // Id 0 is kept out of m_byId, so Under finds nothing for it and GetDlgItem searches the
        // children itself.
        if (id != 0)
            m_byId[id].append(widget);
    }
    int IdOf(const QWidget* widget) const { return m_idOf.value(widget, 0); }

    // The widgets with that id that lie under parent, at any depth.
    QVarLengthArray<QWidget*, 4> Under(const QWidget* parent, int id) const
    {
        QVarLengthArray<QWidget*, 4> found;
        const auto list = m_byId.constFind(id);
        if (list == m_byId.constEnd())
            return found;
        for (QWidget* widget : *list) {
            // Starts at the widget's parent, so a widget is not found under itself. The cost grows
            // with the number of widgets sharing the id and their depth, not with the size of the
            // window.
            for (const QObject* up = widget->parent(); up; up = up->parent()) {
                if (up == parent) {
                    found.append(widget);
                    break;
                }
            }
        }
        return found;
    }

private:
    // Runs from the destroyed signal. If the entry stayed, a new widget allocated at the same
    // address would appear to have the old id.
    void Forget(QObject* gone)
    {
        const auto known = m_idOf.constFind(gone);
        if (known == m_idOf.constEnd())
            return;
        // Comes before the erase, because the id is read through the iterator.
        Drop(gone, *known);
        m_idOf.erase(known);
    }
    // Takes the widget off the list of that id and leaves m_idOf to the caller. For id 0 there is
    // no list, and nothing happens.
    void Drop(const QObject* widget, int id)
    {
        const auto list = m_byId.find(id);
        if (list == m_byId.end())
            return;
        // The list holds QWidget pointers while the caller may have only a QObject; the casts just
        // give the pointer the type to compare with.
        list->removeOne(static_cast<QWidget*>(const_cast<QObject*>(widget)));
        if (list->isEmpty())
            m_byId.erase(list);
    }

    // The present id of each widget that was ever given one, including those set back to 0.
    QHash<const QObject*, int> m_idOf;
    // The widgets of each id other than 0; a list that becomes empty is removed.
    QHash<int, QList<QWidget*>> m_byId;
};

// Never destroyed: widgets may outlive the static objects at exit.
ControlIdIndex& Index()
{
    static auto* index = new ControlIdIndex;
    return *index;
}

// The child indices from parent down to widget (widget lies under parent).
QVarLengthArray<qsizetype, 8> PathFrom(const QObject* parent, const QObject* widget)
{
    QVarLengthArray<qsizetype, 8> path;
    // The loop ends only on meeting parent, so a widget that lies elsewhere would lead it to a
    // null pointer. GetDlgItem passes only what Under has found.
    for (const QObject* at = widget; at != parent; at = at->parent())
        path.append(at->parent()->children().indexOf(const_cast<QObject*>(at)));
    // Collected from the widget upwards: for the first child of the third child, 0 and 2 become 2,
    // 0.
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

void SetDlgCtrlID(QWidget* widget, int id)
{
    if (!widget)
        return;
    // The property only mirrors the id. The lookups here read the index, so setting the property
    // alone does not make a widget findable.
    widget->setProperty(kCtrlIdProperty, id);
    Index().Set(widget, id);
}

int GetDlgCtrlID(const QWidget* widget)
{
    return widget ? Index().IdOf(widget) : 0;
}

QWidget* GetDlgItem(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    if (id == 0) {
        // The first child without an id; nothing indexes those.
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (GetDlgCtrlID(child) == 0)
                return child;
        }
        for (QWidget* child : parent->findChildren<QWidget*>()) {
            if (GetDlgCtrlID(child) == 0)
                return child;
        }
        return nullptr;
    }
    const auto found = Index().Under(parent, id);
    // An id used once under parent, or not at all, needs no paths.
    if (found.size() <= 1)
        return found.isEmpty() ? nullptr : found.front();
    // Several: a direct child before deeper ones, then the first met walking the children
    // depth first, each level in the order of creation.
    QWidget* best = nullptr;
    QVarLengthArray<qsizetype, 8> bestPath;
    for (QWidget* widget : found) {
        const auto path = PathFrom(parent, widget);
        bool better = true;
        // Applies when exactly one of the two is a direct child: path 5 beats path 1, 0 although 1
        // is smaller. Between two deeper ones the indices decide, so 0, 3, 2 beats 1, 0.
        if (best && (path.size() == 1) != (bestPath.size() == 1))
            better = path.size() == 1;
        else if (best)
            better = std::lexicographical_compare(path.begin(), path.end(), bestPath.begin(), bestPath.end());
        if (better) {
            best = widget;
            bestPath = path;
        }
    }
    return best;
}

void SetWidgetText(QWidget* widget, const QString& text)
{
    if (!widget)
        return;
    // Tested before the types, so a label or an edit that is a window of its own gets a title and
    // keeps its content.
    if (widget->isWindow())
        widget->setWindowTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(widget))
        rich->setPlainText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A combo box that is not editable can show only its own items. The text selects the first
        // item equal to it, ignoring case; when there is none, index -1 clears the selection.
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
    } else
        widget->setWindowTitle(text);
}

QLabel* NewPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text, so that the label does not examine the text for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void PrepareHiddenWidget(QWidget* widget)
{
    if (!widget || widget->isVisible())
        return;
    widget->ensurePolished();
    const QWidget* window = widget->window();
    // Listed after the widget is polished, so children made by that are included.
    const QList<QWidget*> children = widget->findChildren<QWidget*>();
    // A widget polished before its children were made (a window's show polishes its empty
    // pages) does not polish them again.
    for (QWidget* child : children) {
        if (child->window() == window)
            child->ensurePolished();
    }
    // Polishing is finished everywhere before the first layout runs, since the fonts and styles it
    // applies change the size hints that layouts read.
    if (QLayout* layout = widget->layout())
        layout->activate();
    // Depth first, each widget before those inside it: a layout places its widgets before
    // theirs lay out what they hold at the sizes given.
    for (QWidget* child : children) {
        if (child->window() != window)
            continue;
        if (QLayout* layout = child->layout())
            layout->activate();
    }
}

QString PlainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

void SetPlainToolTip(QWidget* widget, const QString& text)
{
    if (widget)
        widget->setToolTip(PlainToolTip(text));
}

// A null widget gives an empty string. For a rich text edit the plain text is returned, without
// its formatting, to match the setPlainText in SetWidgetText.
QString GetWidgetText(const QWidget* widget)
{
    if (!widget)
        return {};
    if (widget->isWindow())
        return widget->windowTitle();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(widget))
        return rich->toPlainText();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentText();
    return widget->windowTitle();
}

QSize DialogBaseUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    const int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Rounds the average of the 52 letters to the nearest pixel in whole numbers: a width of 338
    // gives 13, then 14 / 2 = 7, where the average is 6.5; 312 gives 13 / 2 = 6. The lower limit
    // of 1 keeps a font without usable metrics from shrinking everything to 0.
    const int baseX = std::max(1, (cx / 26 + 1) / 2);
    const int baseY = std::max(1, fm.height());
    return QSize(baseX, baseY);
}

int DialogUnitsToPixelsX(int units, const QFont& font)
{
    // Multiplies before dividing to keep the fraction: 50 units at a base of 7 give 350 / 4 = 87,
    // while 7 / 4 taken first would leave 50.
    return units * DialogBaseUnits(font).width() / 4;
}

int DialogUnitsToPixelsY(int units, const QFont& font)
{
    return units * DialogBaseUnits(font).height() / 8;
}

QRect MapDialogRect(const RECT& du, const QFont& font)
{
    // Measured once for the four edges, as each call measures the font anew.
    const QSize base = DialogBaseUnits(font);
    RECT px;
    // Edges are converted, not widths, so items that share an edge in dialog units share it in
    // pixels. At a base of 7 the edges 1 and 3 become 1 and 5, which are 4 apart, while a width of
    // 2 converted alone would give 3.
    px.left = du.left * base.width() / 4;
    px.right = du.right * base.width() / 4;
    px.top = du.top * base.height() / 8;
    px.bottom = du.bottom * base.height() / 8;
    return ToQRect(px);
}

int DisplayBitsPerPixel()
{
    const int forced = g_depthOverride.load();
    if (forced > 0)
        return forced;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->depth();
    return 32;
}

void SetDisplayBitsPerPixelOverride(int bits)
{
    // A negative number is stored as 0 and so removes the override too.
    g_depthOverride.store(bits > 0 ? bits : 0);
}

QColor GetSysColor(SysColor which)
{
    // Read at each call, so a changed palette shows in the next colour asked for; a colour kept by
    // the caller does not follow it.
    const QPalette pal = QApplication::palette();
    switch (which) {
    case SysColor::ButtonFace: return pal.color(QPalette::Button);
    case SysColor::ButtonText: return pal.color(QPalette::ButtonText);
    case SysColor::ButtonHighlight: return pal.color(QPalette::Light);
    case SysColor::ButtonShadow: return pal.color(QPalette::Dark);
    case SysColor::Window: return pal.color(QPalette::Base);
    case SysColor::WindowText: return pal.color(QPalette::Text);
    case SysColor::Highlight: return pal.color(QPalette::Highlight);
    case SysColor::HighlightText: return pal.color(QPalette::HighlightedText);
    // The palette has no role for grey text, so the text colour of its disabled group serves.
    case SysColor::GrayText: return pal.color(QPalette::Disabled, QPalette::Text);
    // Nor has it roles for title bars: the caption colours are built from the highlight pair, and
    // the gradient's end is the highlight made half as bright again.
    case SysColor::ActiveCaption: return pal.color(QPalette::Highlight);
    case SysColor::GradientActiveCaption: return pal.color(QPalette::Highlight).lighter(150);
    case SysColor::CaptionText: return pal.color(QPalette::HighlightedText);
    case SysColor::Menu: return pal.color(QPalette::Window);
    case SysColor::MenuText: return pal.color(QPalette::WindowText);
    case SysColor::InfoBk: return pal.color(QPalette::ToolTipBase);
    case SysColor::InfoText: return pal.color(QPalette::ToolTipText);
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return QColor(Qt::black);
}

COLORREF GetSysColorRef(SysColor which)
{
    return FromQColor(GetSysColor(which));
}
