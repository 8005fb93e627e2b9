/*
 * Builds a window's child controls from a dialog resource and sizes the window to fit. Each item
 * goes to the caller's factory, then to the built-in grid maker, then to the general item maker,
 * until one returns a widget. Positions and window size are both mapped with the window's font, so
 * that font must be set before BuildFromTemplate runs.
 */
#include "workbench/base/DialogTemplate.h"

#include "framework/ui/Window.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QComboBox>
#include <QPixmap>
#include <QWidget>

DIALOG_ITEM ToDialogItem(const RESOURCE_DIALOG_ITEM& item)
{
    DIALOG_ITEM result;
    result.kind = DynKindFromClassName(QString::fromLatin1(item.className));
    result.id = item.id;
    result.caption = QString::fromUtf8(item.caption);
    result.style = item.style;
    // The resource gives position and size, RECT takes edges: x 10 with cx 50 makes right 60.
    result.rect = RECT{item.x, item.y, item.x + item.cx, item.y + item.cy};
    return result;
}

namespace {

QWidget* MakeCustomControl(const RESOURCE_DIALOG_ITEM& item, QWidget* parent)
{
    if (qstrcmp(item.className, "CGridCtrl") == 0)
        return new CGridCtrl(parent);
    return nullptr;
}

void ApplyItem(QWidget* control, const DIALOG_ITEM& item, const QFont& font)
{
    control->setFont(font);
    SetDlgCtrlID(control, item.id);
    if (!item.caption.isEmpty())
        SetWidgetText(control, item.caption);
    control->setGeometry(MapDialogRect(item.rect, font));
    control->setEnabled(!(item.style & WS_DISABLED));
    if (item.style & WS_TABSTOP)
        control->setFocusPolicy(Qt::StrongFocus);
    control->setVisible(item.style & WS_VISIBLE);
}

}  // namespace

QList<QWidget*> CreateTemplateControls(const RESOURCE_DIALOG& dialog, QWidget* parent, const QFont& font,
                                       const TemplateControlFactory& factory)
{
    QList<QWidget*> controls;
    for (const RESOURCE_DIALOG_ITEM& resourceItem : dialog.items) {
        const DIALOG_ITEM item = ToDialogItem(resourceItem);
        QWidget* control = factory ? factory(resourceItem, parent) : nullptr;
        if (!control)
            control = MakeCustomControl(resourceItem, parent);
        // Widgets from the factory or the grid maker get their id, font, caption and place here,
        // so a factory need not set them.
        if (control)
            ApplyItem(control, item, font);
        else
            control = CreateDialogItemWidget(item, parent, font);
        // An item that nobody makes is left out, so positions in the list may differ from those in
        // the template.
        if (!control)
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            const QRect r = combo->geometry();
            // In a Windows template a combo box's height includes its dropped list; the closed box
            // takes its own height instead.
            combo->setGeometry(r.x(), r.y(), r.width(), combo->sizeHint().height());
        }
        controls.append(control);
    }
    return controls;
}

QSize TemplateClientSize(const RESOURCE_DIALOG& dialog, const QFont& font)
{
    return MapDialogRect(RECT{0, 0, dialog.cx, dialog.cy}, font).size();
}

void BuildFromTemplate(int templateId, QWidget* window, const TemplateControlFactory& factory)
{
    const RESOURCE_DIALOG* dialog = ResourceDialog(templateId);
    // Precondition: templateId names an existing template.
    Q_ASSERT(dialog);
    window->resize(TemplateClientSize(*dialog, window->font()));
    CreateTemplateControls(*dialog, window, window->font(), factory);
}

QIcon ResourceIcon(int id)
{
    const std::span<const char* const> xpm = ResourceIconXpm(id);
    if (xpm.empty())
        return {};
    return QIcon(QPixmap(xpm.data()));
}
