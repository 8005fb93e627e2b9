#include "framework/ui/KeyboardFocus.h"

#include "framework/ui/OwnerDrawn.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const char* const kMarkedProperty = "mvKeyboardFocusMarked";

enum class MarkKind { None, Button, Frame };

MarkKind MarkKindOf(const QWidget* control)
{
    const QVariant set = control->property(kMarkedProperty);
    if (qobject_cast<const QPushButton*>(control)) {
        const bool marked = set.isValid() ? set.toBool() : !qobject_cast<const CMyButton*>(control);
        return marked ? MarkKind::Button : MarkKind::None;
    }
    if (set.isValid())
        return set.toBool() ? MarkKind::Frame : MarkKind::None;
    if (const auto* view = qobject_cast<const QPlainTextEdit*>(control))
        return view->isReadOnly() ? MarkKind::Frame : MarkKind::None;
    if (const auto* view = qobject_cast<const QTextEdit*>(control))
        return view->isReadOnly() ? MarkKind::Frame : MarkKind::None;
    return MarkKind::None;
}

// A frame of dots as large as a pixel and as far apart, in whole device pixels (a dashed pen
// wider than one device pixel is drawn solid), inside the rectangle.
void DrawDottedFrame(QPainter& p, const QRect& r, qreal ratio, const QColor& colour)
{
    const int dot = std::max(1, int(std::lround(ratio)));
    const int left = int(std::lround(r.left() * ratio));
    const int top = int(std::lround(r.top() * ratio));
    const int right = int(std::lround((r.right() + 1) * ratio)) - dot;
    const int bottom = int(std::lround((r.bottom() + 1) * ratio)) - dot;
    if (right <= left || bottom <= top)
        return;
    p.save();
    p.scale(1 / ratio, 1 / ratio);
    for (int x = left; x <= right; x += 2 * dot) {
        p.fillRect(x, top, dot, dot, colour);
        p.fillRect(x, bottom, dot, dot, colour);
    }
    for (int y = top + 2 * dot; y < bottom; y += 2 * dot) {
        p.fillRect(left, y, dot, dot, colour);
        p.fillRect(right, y, dot, dot, colour);
    }
    p.restore();
}

// The mark over the control that has the focus: its child, as large as it, on top of its
// other children. It goes with the control or when the focus leaves it.
class KeyboardFocusMark : public QWidget {
public:
    KeyboardFocusMark(QWidget* control, MarkKind kind) : QWidget(control), m_kind(kind)
    {
        setObjectName(QStringLiteral("KeyboardFocusMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(control->rect());
        control->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded)
                raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_kind == MarkKind::Button) {
            // Just inside the button's rounded edge, clear of its text.
            DrawDottedFrame(p, rect().adjusted(2, 2, -2, -2), devicePixelRatioF(), palette().color(QPalette::ButtonText));
            return;
        }
        // Over the view's frame: two pixels of the selection's colour along its edges.
        QPen pen(palette().color(QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    MarkKind m_kind;
};

class KeyboardFocusRules : public QObject {
public:
    explicit KeyboardFocusRules(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { MarkFocus(now); });
        qApp->installEventFilter(this);
        MarkFocus(QApplication::focusWidget());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        // A button that is its dialog's default or takes that part when focused presses
        // itself; the others would pass the key on to their dialog.
        if (!button || !button->hasFocus() || !button->isEnabled() || button->autoDefault() || button->isDefault())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }

private:
    void MarkFocus(QWidget* now)
    {
        delete m_mark;
        if (!now || MarkKindOf(now) == MarkKind::None)
            return;
        m_mark = new KeyboardFocusMark(now, MarkKindOf(now));
    }

    QPointer<KeyboardFocusMark> m_mark;   // a child of the focused control, gone with it
};

}  // namespace

void InstallKeyboardFocusRules()
{
    static QPointer<KeyboardFocusRules> installed;   // the application owns it
    if (installed || !qApp)
        return;
    installed = new KeyboardFocusRules(qApp);
}

void SetKeyboardFocusMarked(QWidget* control, bool marked)
{
    if (control)
        control->setProperty(kMarkedProperty, marked);
}
