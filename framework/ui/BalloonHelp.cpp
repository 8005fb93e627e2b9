/*
 * Sizes, places, paints and closes a popup window that points at an anchor. Create stores its
 * inputs and calls Place, which runs PaintTitle and PaintText in measuring mode, passes their
 * sizes to BalloonPlacement and masks the window to the resulting shape. Painting runs the same
 * two methods in drawing mode, so the measured and the drawn layout must stay in step. Clicks, the
 * timer, the application event filter and a window close end in CloseBalloon, where m_closed lets
 * only the first call through; FinishClose then hides the window, after the fade-out if there is
 * one.
 */
#include "framework/ui/BalloonHelp.h"

#include "framework/ui/ControlHelpers.h"
#include "framework/ui/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kStemBand = 20;
constexpr int kFrame = 8;
constexpr int kCloseSize = 16;

// An id outside these cases gives a null icon, which leaves the balloon without one. The alias ids
// need no case because they share the values of listed ones.
QIcon SystemIcon(UINT id)
{
    QStyle* style = QApplication::style();
    switch (id) {
    case IDI_HAND: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case IDI_QUESTION: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case IDI_EXCLAMATION: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case IDI_INFORMATION: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    case IDI_APPLICATION: return style->standardIcon(QStyle::SP_DesktopIcon);
    default: return QIcon();
    }
}

// Uniting the two shapes drops the body's edge where the stem joins it, so no line crosses the
// stem's base.
QPainterPath Outline(const BalloonGeometry& g)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(g.body).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QPainterPath stem;
    stem.addPolygon(QPolygonF(g.stem));
    stem.closeSubpath();
    return body.united(stem);
}

} // namespace

// Puts the stem's tip on the anchor, then moves the window into the work area. The 44 is the stem
// band of 20, two frames of 8 and the gap of 8 between title and text: a title of 100 x 16 and a
// content of 184 x 40 give w = 200 and h = 100.
BalloonGeometry BalloonPlacement(const QPoint& anchor, const QRect& workArea, const QSize& titleSize,
                                 const QSize& contentSize)
{
    BalloonGeometry g;
    const int w = std::max(titleSize.width(), contentSize.width()) + 16;
    const int h = titleSize.height() + contentSize.height() + 44;
    const int middleX = workArea.width() / 2 + workArea.left();
    const int middleY = workArea.height() / 2 + workArea.top();
    if (anchor.x() < middleX)
        g.quadrant |= 1;
    // For an anchor in the lower half the body lies above it with the stem at the bottom;
    // otherwise the body hangs below.
    if (anchor.y() >= middleY)
        g.quadrant |= 2;
    const bool lower = g.quadrant & 2;
    const bool left = g.quadrant & 1;
    // For w = 200, c is 45: the stem's base spans 45 to 65 with the tip at 45 on the left, or 135
    // to 155 with the tip at 155 on the right.
    const int c = (w - 20) / 4;
    // Both base positions lie just inside the body, so that the union in Outline joins the shapes:
    // for h = 100, 78 against a lower edge at 80, or 21 against an upper edge at 20.
    int baseY = lower ? h - 22 : 21;
    int tipY = lower ? h - 2 : 1;
    int x1, x2, tipX;
    if (left) {
        x1 = c + 20;
        x2 = c;
        tipX = c;
    } else {
        x1 = 3 * c;
        x2 = 3 * c + 20;
        tipX = 3 * c + 20;
    }
    auto limit = [w](int x) { return std::clamp(x, 8, std::max(8, w - 8)); };
    x1 = limit(x1);
    x2 = limit(x2);
    tipX = limit(tipX);
    g.body = lower ? QRect(0, 0, w, h - kStemBand) : QRect(0, kStemBand, w, h - kStemBand);

    int x = anchor.x() - tipX;
    int y = anchor.y() - tipY;
    // A sideways push moves the window one way and the tip the other, so the tip stays on the
    // anchor. With w = 200, a work area from 0 to 1920 and an anchor at 1900, x starts at 1900 -
    // 155 = 1745, push is -25, x becomes 1720 and tipX 180.
    int push = 0;
    if (x < workArea.left())
        push = workArea.left() - x;
    else if (x + w >= workArea.left() + workArea.width())
        push = workArea.left() + workArea.width() - w - x;
    x += push;
    tipX -= push;
    if (y + kStemBand < workArea.top())
        y += workArea.top() - y - kStemBand;
    else if (y - kStemBand + h >= workArea.top() + workArea.height())
        y += workArea.top() + workArea.height() - h - y + kStemBand;
    g.window = QRect(x, y, w, h);
    g.tip = QPoint(tipX, tipY);
    g.stem = QPolygon({QPoint(x1, baseY), QPoint(x2, baseY), g.tip});
    g.client = QRect(kFrame, kFrame + (lower ? 0 : kStemBand), w - 2 * kFrame, h - 2 * kFrame - kStemBand);
    return g;
}

CBalloonHelp::CBalloonHelp()
    : QWidget(nullptr)
{
    m_clrBackground = GetSysColor(SysColor::InfoBk);
    m_clrForeground = GetSysColor(SysColor::InfoText);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CBalloonHelp::CloseBalloon);
    // Without tracking, moves arrive only while a button is pressed, and the close button would
    // not light up under a hovering pointer.
    setMouseTracking(true);
}

CBalloonHelp::~CBalloonHelp()
{
    RemoveHooks();
}

CBalloonHelp* CBalloonHelp::ShowBalloon(const QString& title, const QString& content, const QPoint& anchor,
                                        UINT iconId, UINT options, QWidget* anchorWindow, const QUrl& url,
                                        int timeoutMs)
{
    auto* balloon = new CBalloonHelp;
    QIcon icon;
    if (iconId)
        icon = SystemIcon(iconId);
    // Create fails only before it installs the event filter or shows the window, so a plain delete
    // is enough. After success the balloon deletes itself, so the returned pointer must not be
    // used once it has closed.
    if (!balloon->Create(title, content, anchor, options | BALLOON_DELETE_THIS_ON_CLOSE, anchorWindow, url, timeoutMs,
                         icon)) {
        delete balloon;
        return nullptr;
    }
    return balloon;
}

// Title, icon and fonts must be set before Place, which measures with them.
bool CBalloonHelp::Create(const QString& title, const QString& content, const QPoint& anchor, UINT options,
                          QWidget* anchorWindow, const QUrl& url, int timeoutMs, const QIcon& icon)
{
    m_content = content;
    m_anchor = anchor;
    m_anchorWindow = anchorWindow;
    m_options = options;
    m_url = url;
    m_timeoutMs = timeoutMs;
    // A null icon keeps one set earlier through SetIcon.
    if (!icon.isNull())
        m_icon = icon;
    QWidget* owner = anchorWindow ? anchorWindow->window() : QApplication::activeWindow();
    if (!owner)
        return false;
    m_contentFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_titleFont = m_contentFont;
    m_titleFont.setBold(true);
    if (!QApplication::isEffectEnabled(Qt::UI_FadeTooltip) || !QApplication::isEffectEnabled(Qt::UI_AnimateTooltip))
        m_options |= BALLOON_DISABLE_FADEIN | BALLOON_DISABLE_FADEOUT;

    Qt::WindowFlags flags = Qt::ToolTip | Qt::FramelessWindowHint;
    if (m_options & BALLOON_SHOW_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    setParent(owner, flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(title);
    setGeometry(0, 0, 10, 10);
    Place();
    if (m_options & (BALLOON_CLOSE_ON_LBUTTON_UP | BALLOON_CLOSE_ON_MBUTTON_UP | BALLOON_CLOSE_ON_RBUTTON_UP |
                     BALLOON_CLOSE_ON_LBUTTON_DOWN | BALLOON_CLOSE_ON_MBUTTON_DOWN | BALLOON_CLOSE_ON_RBUTTON_DOWN |
                     BALLOON_CLOSE_ON_MOUSE_MOVE | BALLOON_CLOSE_ON_KEYPRESS)) {
        m_mouseAtCreation = QCursor::pos();
        InstallHooks();
    }
    if (!(m_options & BALLOON_DISABLE_FADEIN)) {
        // Made transparent before show(), so the balloon does not flash up before the fade begins.
        setWindowOpacity(0.0);
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(200);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    show();
    if (m_timeoutMs > 0)
        m_timer.start(m_timeoutMs);
    return true;
}

void CBalloonHelp::SetCloseCallback(CloseCallback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
}

// Until the window is visible the text is only stored. Afterwards a new text size can move the
// balloon too, so the whole placement runs again.
void CBalloonHelp::SetContent(const QString& content)
{
    m_content = content;
    if (isVisible())
        Place();
}

void CBalloonHelp::SetIcon(const QIcon& icon)
{
    m_icon = icon;
    if (isVisible())
        Place();
}

// Cached until Place clears it, so that PaintText wraps at the same width when drawing as when
// measuring.
QRect CBalloonHelp::WorkArea() const
{
    if (m_workArea.isValid())
        return m_workArea;
    const QPoint anchor = m_anchorWindow ? m_anchorWindow->mapToGlobal(m_anchor) : m_anchor;
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return m_workArea;
}

void CBalloonHelp::Place()
{
    m_workArea = QRect();
    const QPoint anchor = m_anchorWindow ? m_anchorWindow->mapToGlobal(m_anchor) : m_anchor;
    QSize title, content;
    // m_geometry still holds the previous placement here, so the measured sizes must not depend on
    // its client width.
    PaintTitle(title, nullptr, false);
    PaintText(content, nullptr, 0, false);
    m_geometry = BalloonPlacement(anchor, WorkArea(), title, content);
    setGeometry(m_geometry.window);
    QRegion region(m_geometry.stem);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(m_geometry.body), 12, 12);
    region = region.united(QRegion(rounded.toFillPolygon().toPolygon()));
    if (region != m_lastRegion) {
        m_lastRegion = region;
        setMask(region);
        update();
    }
}

// Must match the square PaintTitle draws, which is relative to the client's corner. The + 1 is
// there because QRect::right() is left + width - 1.
QRect CBalloonHelp::CloseButtonRect() const
{
    if (!(m_options & BALLOON_SHOW_CLOSE_BUTTON))
        return {};
    const QRect c = m_geometry.client;
    return QRect(c.right() + 1 - kCloseSize, c.top(), kCloseSize, kCloseSize);
}

// The size is computed on every call, the drawing is optional. An icon, the close button and a
// title 100 wide make 16 + 24 + 8 + 100 = 148.
void CBalloonHelp::PaintTitle(QSize& size, QPainter* painter, bool draw)
{
    size = QSize(0, 0);
    QRect area(0, 0, m_geometry.client.width(), 0);
    if (!m_icon.isNull()) {
        size.rwidth() += 16;
        size.rheight() = std::max(size.height(), 16);
        if (draw && painter)
            painter->drawPixmap(0, 0, m_icon.pixmap(16, 16));
        area.setLeft(16);
    }
    if (m_options & BALLOON_SHOW_CLOSE_BUTTON) {
        size.rwidth() += m_icon.isNull() ? 16 : 24;
        size.rheight() = std::max(size.height(), 16);
        if (draw && painter) {
            const QRect button(area.right() + 1 - kCloseSize, 0, kCloseSize, kCloseSize);
            painter->save();
            if (m_closeHot)
                painter->fillRect(button.adjusted(m_closeHeld ? 1 : 0, m_closeHeld ? 1 : 0, 0, 0),
                                  m_clrBackground.darker(115));
            painter->setPen(QPen(m_clrForeground, m_closeHot ? 2 : 1));
            const QRect x = button.adjusted(4, 4, -4, -4).translated(m_closeHeld ? 1 : 0, m_closeHeld ? 1 : 0);
            painter->drawLine(x.topLeft(), x.bottomRight());
            painter->drawLine(x.topRight(), x.bottomLeft());
            painter->restore();
        }
        area.setRight(area.right() - kCloseSize);
    }
    const QString title = windowTitle();
    if (!title.isEmpty()) {
        if (size.width() > 0)
            size.rwidth() += 8;
        const QFontMetrics fm(m_titleFont);
        size.rwidth() += fm.horizontalAdvance(title);
        size.rheight() = std::max(size.height(), fm.height());
        if (draw && painter) {
            painter->save();
            painter->setFont(m_titleFont);
            painter->setPen(m_clrForeground);
            painter->drawText(QRect(area.left(), 0, area.width(), size.height()),
                              Qt::AlignCenter | Qt::TextSingleLine | Qt::TextExpandTabs, title);
            painter->restore();
        }
    }
}

// Wraps at half the work area's width, 960 for 1920, but size receives only the extent the lines
// use, so a short text gives a narrow balloon. Empty content measures 0 x 0.
void CBalloonHelp::PaintText(QSize& size, QPainter* painter, int top, bool draw)
{
    size = QSize(0, 0);
    if (m_content.isEmpty())
        return;
    const int width = std::max(1, WorkArea().width() / 2);
    const QFontMetrics fm(m_contentFont);
    const QRect r = fm.boundingRect(QRect(0, top, width, 100000), Qt::TextWordWrap | Qt::TextExpandTabs, m_content);
    size = r.size();
    if (draw && painter) {
        painter->save();
        painter->setFont(m_contentFont);
        painter->setPen(m_clrForeground);
        // Uses the measuring width and flags rather than the client width, so the lines break at
        // the same places.
        painter->drawText(QRect(0, top, width, size.height()), Qt::TextWordWrap | Qt::TextExpandTabs, m_content);
        painter->restore();
    }
}

void CBalloonHelp::PaintBody(QPainter& painter)
{
    QSize title;
    PaintTitle(title, &painter, true);
    QSize content;
    PaintText(content, &painter, title.height() + 8, true);
}

void CBalloonHelp::PaintFrame(QPainter& painter)
{
    // The whole rectangle can be filled because the mask set in Place cuts it to shape.
    painter.fillRect(rect(), m_clrBackground);
    const QPainterPath outline = Outline(m_geometry);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // Two wider lines, shifted by one pixel each way, go under the outline. The thirds keep each
    // channel within 255: a background of 255 gives 85 + 170 = 255 for light, and with a
    // foreground of 0 gives 170 for middle.
    if (m_options & BALLOON_SHOW_INNER_SHADOW) {
        const QColor light(m_clrBackground.red() / 3 + 170, m_clrBackground.green() / 3 + 170,
                           m_clrBackground.blue() / 3 + 170);
        const QColor middle(m_clrForeground.red() / 3 + 2 * (m_clrBackground.red() / 3),
                            m_clrForeground.green() / 3 + 2 * (m_clrBackground.green() / 3),
                            m_clrForeground.blue() / 3 + 2 * (m_clrBackground.blue() / 3));
        painter.setPen(QPen(light, 2));
        painter.drawPath(outline.translated(1, 1));
        painter.setPen(QPen(middle, 2));
        painter.drawPath(outline.translated(-1, -1));
    }
    painter.setPen(QPen(m_clrForeground, 1));
    painter.drawPath(outline);
    painter.restore();
}

void CBalloonHelp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintFrame(painter);
    painter.translate(m_geometry.client.topLeft());
    PaintBody(painter);
}

// A press only arms the close button; mouseReleaseEvent decides what happens.
void CBalloonHelp::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && CloseButtonRect().contains(event->position().toPoint())) {
        m_closeHeld = true;
        m_closeHot = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void CBalloonHelp::mouseMoveEvent(QMouseEvent* event)
{
    if (m_options & BALLOON_SHOW_CLOSE_BUTTON) {
        const bool hot = CloseButtonRect().contains(event->position().toPoint());
        if (hot != m_closeHot) {
            m_closeHot = hot;
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CBalloonHelp::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_closed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    const bool notify = (m_options & BALLOON_NOTIFY_ON_CLICK) && m_callback;
    auto callOnce = [this](bool onButton) {
        if (m_notified || !m_callback)
            return;
        // Set before the call, so that a callback that leads back here is not called again.
        m_notified = true;
        m_callback(m_userData, onButton);
    };
    // The press began on the close button. Released there, it closes the balloon; released
    // elsewhere, it counts as a plain click if notify is set and otherwise does nothing.
    if (m_closeHeld) {
        m_closeHeld = false;
        update();
        if (CloseButtonRect().contains(p)) {
            if (m_options & BALLOON_NOTIFY_ON_CLICK)
                callOnce(true);
            CloseBalloon();
        } else if (notify) {
            callOnce(false);
            CloseBalloon();
        }
        return;
    }
    // A click on the balloon: the address first, then the callback; closed once either way.
    bool close = false;
    if (!m_url.isEmpty() && m_geometry.client.contains(p)) {
        OpenUrlInShell(m_url);
        close = true;
    }
    if (notify) {
        callOnce(false);
        close = true;
    }
    if (close)
        CloseBalloon();
}

// Goes through CloseBalloon so that the event filter and the timer are stopped for this kind of
// close as well.
void CBalloonHelp::closeEvent(QCloseEvent* event)
{
    event->accept();
    CloseBalloon();
}

void CBalloonHelp::InstallHooks()
{
    if (!m_hooked && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_hooked = true;
    }
}

void CBalloonHelp::RemoveHooks()
{
    if (m_hooked && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_hooked = false;
}

// Only watches: every path returns false, so the input still reaches its target. Objects that are
// not widgets are skipped because Qt hands input to the window object before the widget, and the
// same event would count twice.
bool CBalloonHelp::eventFilter(QObject* watched, QEvent* event)
{
    if (m_closed || !watched->isWidgetType())
        return false;
    UINT bit = 0;
    switch (event->type()) {
    case QEvent::MouseMove:
        if (m_options & BALLOON_CLOSE_ON_MOUSE_MOVE) {
            const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Measured from the position at creation, on each axis: with a threshold of 3, a
            // pointer that started at x = 100 may reach 103, and 104 closes.
            if (std::abs(now.x() - m_mouseAtCreation.x()) > m_threshold ||
                std::abs(now.y() - m_mouseAtCreation.y()) > m_threshold)
                QTimer::singleShot(0, this, &CBalloonHelp::CloseBalloon);
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(event);
        const bool down = event->type() == QEvent::MouseButtonPress;
        switch (me->button()) {
        case Qt::LeftButton: bit = down ? BALLOON_CLOSE_ON_LBUTTON_DOWN : BALLOON_CLOSE_ON_LBUTTON_UP; break;
        case Qt::MiddleButton: bit = down ? BALLOON_CLOSE_ON_MBUTTON_DOWN : BALLOON_CLOSE_ON_MBUTTON_UP; break;
        case Qt::RightButton: bit = down ? BALLOON_CLOSE_ON_RBUTTON_DOWN : BALLOON_CLOSE_ON_RBUTTON_UP; break;
        default: break;
        }
        break;
    }
    case QEvent::KeyPress: bit = BALLOON_CLOSE_ON_KEYPRESS; break;
    default: return false;
    }
    // Closing waits for the event loop, so the current event is delivered first; a release on the
    // balloon can still run its callback before m_closed is set.
    if (bit && (m_options & bit))
        QTimer::singleShot(0, this, &CBalloonHelp::CloseBalloon);
    return false;
}

void CBalloonHelp::CloseBalloon()
{
    if (m_closed)
        return;
    m_closed = true;
    RemoveHooks();
    m_timer.stop();
    if (!(m_options & BALLOON_DISABLE_FADEOUT) && isVisible()) {
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(200);
        fade->setStartValue(windowOpacity());
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &CBalloonHelp::FinishClose);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    FinishClose();
}

// deleteLater, because callers such as mouseReleaseEvent may still be running in this object.
void CBalloonHelp::FinishClose()
{
    hide();
    if (m_options & BALLOON_DELETE_THIS_ON_CLOSE)
        deleteLater();
}
