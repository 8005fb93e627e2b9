/*
 * Replaces the captions of a window's widgets with what TranslateText gives for them, on a direct
 * call or when the window is polished. InstallWindowTranslation puts one filter object on the
 * application; at a window's Polish event the filter calls TranslateWindowTexts, which hands the
 * window and the widgets inside it to translateOwnTexts.
 */
#include "framework/ui/WindowTranslation.h"

#include "framework/core/LanguageTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTreeWidget>
#include <QWidget>

namespace {

void translateOwnTexts(QWidget* widget)
{
    // The setter runs only when the lookup changed the text, so a caption without a translation is
    // not set again.
    auto translated = [](const QString& text, auto&& set) {
        const QString target = TranslateText(text);
        if (target != text)
            set(target);
    };
    if (widget->isWindow())
        translated(widget->windowTitle(), [&](const QString& t) { widget->setWindowTitle(t); });
    translated(widget->toolTip(), [&](const QString& t) { widget->setToolTip(t); });
    if (auto* label = qobject_cast<QLabel*>(widget))
        translated(label->text(), [&](const QString& t) { label->setText(t); });
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        translated(button->text(), [&](const QString& t) { button->setText(t); });
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        translated(group->title(), [&](const QString& t) { group->setTitle(t); });
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            translated(combo->itemText(i), [&](const QString& t) { combo->setItemText(i, t); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            translated(tabs->tabText(i), [&](const QString& t) { tabs->setTabText(i, t); });
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        // Only the column captions are looked up; the rows of the tree are data and stay.
        QTreeWidgetItem* header = tree->headerItem();
        for (int i = 0; header && i < tree->columnCount(); ++i)
            translated(header->text(i), [&](const QString& t) { header->setText(i, t); });
    }
    if (auto* menu = qobject_cast<QMenu*>(widget))
        translated(menu->title(), [&](const QString& t) { menu->setTitle(t); });
    for (QAction* action : widget->actions()) {
        translated(action->text(), [&](const QString& t) { action->setText(t); });
        // An action without a tool tip of its own answers with one made from its text. The text
        // was set just above, so what is looked up here is then already the translation.
        translated(action->toolTip(), [&](const QString& t) { action->setToolTip(t); });
    }
}

class WindowTranslator : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application also sees events of objects that are not widgets; the type
        // test must come before the cast.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Controls polished on their own are passed over: the walk from their window covers
            // those that exist by then.
            if (widget->isWindow())
                TranslateWindowTexts(widget);
        }
        // The event goes on to the widget, which still has to handle its polishing.
        return false;
    }
};

}  // namespace

void TranslateWindowTexts(QWidget* root)
{
    if (!root)
        return;
    translateOwnTexts(root);
    // The search goes down through every level, so the controls inside an owned dialog are reached
    // here too; only the dialog widget itself is left for its own polishing.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        // A window inside (a dialog owned by this one) is translated when it is polished itself.
        if (!child->isWindow())
            translateOwnTexts(child);
    }
}

void InstallWindowTranslation(QCoreApplication* application)
{
    static QPointer<WindowTranslator> installed;
    // The pointer turns null when the translator is deleted with its application, so a later
    // application object gets a translator of its own.
    if (!application || (installed && installed->parent() == application))
        return;
    installed = new WindowTranslator(application);
    application->installEventFilter(installed);
}
