#include "framework/ui/Window.h"

#include "platform/QtConvert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace {

constexpr const char* kCtrlIdProperty = "mvCtrlId";

std::atomic<int> g_depthOverride{0};

} // namespace

void SetDlgCtrlID(QWidget* widget, int id)
{
    if (widget)
        widget->setProperty(kCtrlIdProperty, id);
}

int GetDlgCtrlID(const QWidget* widget)
{
    if (!widget)
        return 0;
    const QVariant v = widget->property(kCtrlIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* GetDlgItem(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    const auto direct = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : direct) {
        if (GetDlgCtrlID(child) == id)
            return child;
    }
    const auto all = parent->findChildren<QWidget*>();
    for (QWidget* child : all) {
        if (GetDlgCtrlID(child) == id)
            return child;
    }
    return nullptr;
}

void SetWidgetText(QWidget* widget, const QString& text)
{
    if (!widget)
        return;
    if (widget->isWindow())
        widget->setWindowTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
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
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
    } else
        widget->setWindowTitle(text);
}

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
    const int baseX = std::max(1, (cx / 26 + 1) / 2);
    const int baseY = std::max(1, fm.height());
    return QSize(baseX, baseY);
}

int DialogUnitsToPixelsX(int units, const QFont& font)
{
    return units * DialogBaseUnits(font).width() / 4;
}

int DialogUnitsToPixelsY(int units, const QFont& font)
{
    return units * DialogBaseUnits(font).height() / 8;
}

QRect MapDialogRect(const RECT& du, const QFont& font)
{
    const QSize base = DialogBaseUnits(font);
    RECT px;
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
    g_depthOverride.store(bits > 0 ? bits : 0);
}

QColor GetSysColor(SysColor which)
{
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
    case SysColor::GrayText: return pal.color(QPalette::Disabled, QPalette::Text);
    case SysColor::ActiveCaption: return pal.color(QPalette::Highlight);
    case SysColor::GradientActiveCaption: return pal.color(QPalette::Highlight).lighter(150);
    case SysColor::CaptionText: return pal.color(QPalette::HighlightedText);
    case SysColor::Menu: return pal.color(QPalette::Window);
    case SysColor::MenuText: return pal.color(QPalette::WindowText);
    case SysColor::InfoBk: return pal.color(QPalette::ToolTipBase);
    case SysColor::InfoText: return pal.color(QPalette::ToolTipText);
    }
    return QColor(Qt::black);
}

COLORREF GetSysColorRef(SysColor which)
{
    return FromQColor(GetSysColor(which));
}
