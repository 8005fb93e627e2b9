/*
 * Runs the small windows that float over a chart: point markers, their coordinate box, the legend,
 * the title and limit editors, the point-type combo, and the picture the magnifier shows. They
 * hold the chart by pointer and check it before use; markers and the combo keep a curve's serial
 * number and look the curve up again for each use. User input goes back to the chart through its
 * messages, SetLimits, its dialog seam or the curve itself. Dragged windows share one helper,
 * which moves a rubber band and shifts the window on release. The legend and markers can also be
 * drawn into a picture canvas without a window.
 */
#include "chart/GraphWindows.h"
#include "framework/core/LanguageTable.h"

#include "chart/ChartCanvas.h"
#include "chart/Graph.h"
#include "chart/GraphInput.h"
#include "chart/GraphPrefs.h"
#include "framework/ui/BalloonHelp.h"
#include "platform/QtConvert.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <QPainterPath>
#include <QRubberBand>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// "%g" keeps six significant digits and drops trailing zeros: 0.50 gives "0.5" and 1234567 gives
// "1.23457e+06".
QString G(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return QString::fromLocal8Bit(text);
}

// Draws nothing unless there are exactly three corners, so a list without a triangle can be passed
// in.
void FillTriangle(QPainter& painter, const std::vector<POINT>& t, COLORREF colour)
{
    if (t.size() != 3)
        return;
    QPainterPath path;
    path.moveTo(t[0].x, t[0].y);
    path.lineTo(t[1].x, t[1].y);
    path.lineTo(t[2].x, t[2].y);
    path.closeSubpath();
    painter.fillPath(path, ToQColor(colour));
}

}   // namespace

// ---- Window drag ---------------------------------------------------------------------------

WindowDragHelper::~WindowDragHelper()
{
    // The band is a child of the window's parent, not of the window, so without this it would live
    // on until the parent goes.
    delete m_band.data();
}

// Takes global positions, so the result does not depend on which widget gets the mouse event. The
// first call of a drag only records the start and shows the band; later calls shift the band while
// the window itself stays put.
void WindowDragHelper::Move(const QPoint& global)
{
    QWidget* parent = m_window->parentWidget();
    if (!parent)
        return;
    if (!m_dragging) {
        m_dragging = true;
        m_rect = m_window->geometry();
        m_last = global;
        if (!m_band)
            m_band = new QRubberBand(QRubberBand::Rectangle, parent);
        m_band->setGeometry(m_rect);
        m_band->show();
        return;
    }
    // The whole rectangle stays inside the parent's client area.
    QRect moved = m_rect.translated(global - m_last);
    const QRect area = parent->rect();
    // In a parent 400 wide, a window 100 wide keeps its left edge within 0 to 300. The max with 0
    // gives std::clamp a valid range when the window is larger than the parent, which then pins it
    // to 0.
    moved.moveLeft(std::clamp(moved.left(), 0, std::max(0, area.width() - moved.width())));
    moved.moveTop(std::clamp(moved.top(), 0, std::max(0, area.height() - moved.height())));
    m_rect = moved;
    // Taken even when the rectangle was held at an edge, so the next step counts from the
    // pointer's latest position: 20 pixels past the edge and 20 back leaves the band 20 pixels
    // away from it.
    m_last = global;
    m_band->setGeometry(m_rect);
}

// True only if Move was called since the last release, so a plain click returns false and moves
// nothing.
bool WindowDragHelper::Release()
{
    if (!m_dragging)
        return false;
    m_dragging = false;
    if (m_band)
        m_band->hide();
    m_window->move(m_rect.topLeft());
    m_window->show();
    if (m_window->parentWidget())
        m_window->parentWidget()->update();
    return true;
}

// ---- Marker ----------------------------------------------------------------------------------

CMarker::CMarker(CGraph* graph, QWidget* parent) : QWidget(parent), m_pGraph(graph)
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the background, so the part of the rectangle outside the triangle is left
    // as the parent painted it.
    setAttribute(Qt::WA_NoSystemBackground);
    resize(m_nWidth, m_nHeight);
    hide();
}

// Keeps the curve's serial number, not its address, because the chart's curve list can change; 0
// means no curve. The window stays where it is until UpdatePosition or MoveToPoint is called.
void CMarker::SetPoint(const CCurve* curve, int n)
{
    m_nCurve = curve ? curve->Serial() : 0;
    m_nPoint = n;
}

CCurve* CMarker::Curve() const
{
    return m_nCurve && m_pGraph ? m_pGraph->FindCurve(m_nCurve) : nullptr;
}

// Checks first and stores afterwards: if the curve is gone, n has no screen point or the point
// lies outside the plot, it returns 0 and the marker keeps its point and place.
BOOL CMarker::MoveToPoint(int n)
{
    const CCurve* c = Curve();
    POINT p{};
    if (!c || n < 0 || !c->GetScreenPoint(n, p) || PtOutsideRect(c->m_rcPlot, p.x, p.y))
        return 0;
    m_nPoint = n;
    UpdatePosition();
    return 1;
}

void CMarker::UpdatePosition()
{
    const CCurve* c = Curve();
    if (!c)
        return;
    POINT p{};
    if (!c->GetScreenPoint(m_nPoint, p))
        p = POINT{};
    // The triangle's tip meets the point. With orientation 0 the window stands above it, otherwise
    // it hangs below: for a 10 by 12 marker at (100, 50) the left edge is 95 and the top is 38 or
    // 50.
    setGeometry(p.x - m_nWidth / 2, m_nOrientation == 0 ? p.y - m_nHeight : p.y, m_nWidth, m_nHeight);
    show();
    raise();
    update();
}

// Without a curve or a shown point the result is (0, 0) with index CURVE_POINT_APPENDED, so a
// caller that must tell this from a real point has to look at the index.
CURVE_POINT CMarker::GetPoint() const
{
    CURVE_POINT point;
    const CCurve* c = Curve();
    if (!c || !c->GetShownPointAt(m_nPoint, point))
        return CURVE_POINT{0, 0, CURVE_POINT_APPENDED};
    return point;
}

// Draws the marker into a picture at the position computed for the given plot, not at the window's
// place on screen. The saver puts the canvas state back at the end.
void CMarker::DrawTo(ChartCanvas& dc, const RECT&, const RECT& plot, double fx, double fy) const
{
    const CCurve* c = Curve();
    if (m_bNoShape || !c || !m_pGraph)
        return;
    const std::vector<POINT> t =
        MarkerPictureTriangle(GetPoint(), c->m_Limits, plot, SIZE{m_nWidth, m_nHeight}, fx, fy, m_nOrientation);
    if (t.size() != 3)
        return;
    CanvasSaver saver(dc);
    LOGPEN pen;
    pen.lopnStyle = PS_SOLID;
    pen.lopnWidth.x = 1;
    pen.lopnColor = m_crFill;
    dc.SetPen(pen);
    dc.SetBrush(ChartBrush::SolidBrush(m_crFill));
    dc.Polyline({t[0], t[1], t[2], t[0]});
    // A filled triangle: rows of lines between its edges.
    const int top = std::min({t[0].y, t[1].y, t[2].y});
    const int bottom = std::max({t[0].y, t[1].y, t[2].y});
    // For corners (0,0), (10,0), (5,10), row 5 meets the slanted edges at 7.5 and 2.5, so a line
    // is drawn from 2 to 7. Level edges are skipped, as they would divide by zero; the ends of the
    // other two edges cover their row. If all corners share one row, lo stays above hi and only
    // the outline is drawn.
    for (int y = top; y <= bottom; ++y) {
        double lo = 1e18, hi = -1e18;
        for (int e = 0; e < 3; ++e) {
            const POINT a = t[std::size_t(e)];
            const POINT b = t[std::size_t((e + 1) % 3)];
            if ((y < std::min(a.y, b.y)) || (y > std::max(a.y, b.y)) || a.y == b.y)
                continue;
            const double x = a.x + double(y - a.y) * (b.x - a.x) / double(b.y - a.y);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo <= hi)
            dc.Line(int(lo), y, int(hi), y);
    }
}

// Only stores the values. The window takes the new size and orientation at the next
// UpdatePosition, which sets its geometry from these fields.
void CMarker::SetStyle(const MARKER_STYLE& s)
{
    m_bNoShape = s.bNoShape;
    m_nOrientation = s.nOrientation;
    m_crFill = s.crFill;
    m_nReserved1 = s.reserved1;
    m_nReserved2 = s.reserved2;
    m_nWidth = s.nWidth;
    m_nHeight = s.nHeight;
}

QString CMarker::StatusText() const
{
    const CURVE_POINT p = GetPoint();
    return TranslateText(QStringLiteral("Маркер х=%1 y=%2")).arg(G(p.x), G(p.y));
}

void CMarker::SendStatus() const
{
    auto* receiver = dynamic_cast<MessageReceiver*>(CGraph::MainWindow());
    if (!receiver)
        return;
    QString text = StatusText();
    // The text is a local, so its address is good only during this synchronous send; the receiver
    // has to copy what it wants to keep.
    SendMessage(receiver->GetSafeHwnd(), WM_GRAPH_STATUSTEXT, reinterpret_cast<WPARAM>(&text), 0);
}

// QWidget::event would use Tab to move the focus before keyPressEvent saw it, so the key is caught
// here. Shift+Tab arrives as Key_Backtab and keeps its usual meaning.
bool CMarker::event(QEvent* e)
{
    // Tab moves between the markers, not along the focus chain.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    return QWidget::event(e);
}

void CMarker::paintEvent(QPaintEvent*)
{
    if (m_bNoShape)
        return;
    QPainter painter(this);
    FillTriangle(painter, MarkerTriangle(m_nWidth, m_nHeight, m_nOrientation), m_crFill);
}

// Left and Right step by one point and take the step back when MoveToPoint refuses: at the last
// point 9, Right tries 10, fails and returns to 9. A neighbour outside the plot is refused too, so
// the marker stops there instead of jumping over it. The status text is sent in either case.
void CMarker::keyPressEvent(QKeyEvent* event)
{
    CMarker* other = m_pOtherMarker.data();
    const bool otherShown = other && other->isVisible();
    switch (event->key()) {
    case Qt::Key_Left: {
        const int old = m_nPoint;
        if (m_nPoint > 0)
            --m_nPoint;
        if (!MoveToPoint(m_nPoint))
            m_nPoint = old;
        SendStatus();
        break;
    }
    case Qt::Key_Right:
        ++m_nPoint;
        if (!MoveToPoint(m_nPoint))
            --m_nPoint;
        SendStatus();
        break;
    case Qt::Key_Tab:
        if (otherShown) {
            m_bFocused = 0;
            other->setFocus(Qt::TabFocusReason);
        }
        break;
    case Qt::Key_Escape:
        // The focus goes to the other marker before this one hides; otherwise Qt would choose the
        // next widget and the arrow keys would stop reaching a marker.
        if (otherShown)
            other->setFocus(Qt::OtherFocusReason);
        hide();
        m_bActive = 0;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CMarker::focusInEvent(QFocusEvent* event)
{
    m_bFocused = 1;
    SendStatus();
    QWidget::focusInEvent(event);
}

void CMarker::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pGraph)
        return;
    setFocus(Qt::MouseFocusReason);
    const int before = m_nPoint;
    CMarker* other = m_pOtherMarker && m_pOtherMarker->isVisible() ? m_pOtherMarker.data() : nullptr;
    // The marker may be deleted while the dialog is open, so the guard is checked before any
    // member is touched again. A false answer puts the marker back on the point it had before,
    // undoing moves made from the dialog.
    QPointer<CMarker> self(this);
    if (!m_pGraph->DialogSeam().MarkerPosition(*m_pGraph, *this, other) && self)
        MoveToPoint(before);
}

// ---- Marker coordinate box ---------------------------------------------------------------------

CMarkerPositionWnd::CMarkerPositionWnd(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    hide();
}

// The 10000-pixel area keeps the text from wrapping. The 10 added to each dimension is a 5-pixel
// margin on both sides, matching the 5-pixel offset in paintEvent.
QSize CMarkerPositionWnd::TextBoxSize() const
{
    const QFontMetrics fm(ToQFont(m_lfFont));
    const QRect bounds = fm.boundingRect(QRect(5, 5, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, m_strText);
    return QSize(bounds.width() + 10, bounds.height() + 10);
}

void CMarkerPositionWnd::SetText(const QString& text)
{
    m_strText = text;
    const QSize need = TextBoxSize();
    // The box only grows: if the text needs 90 by 20 and the box is 120 by 15, the result is 120
    // by 20.
    if (need.width() > width() || need.height() > height())
        resize(std::max(need.width(), width()), std::max(need.height(), height()));
    update();
}

void CMarkerPositionWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(ToQFont(m_lfFont));
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(5, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_strText);
}

void CMarkerPositionWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        m_drag.Move(event->globalPosition().toPoint());
        m_bDragging = 1;
    }
}

void CMarkerPositionWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_drag.Release())
        m_bDragging = 0;
}

// ---- Legend ----------------------------------------------------------------------------------

CLegend::CLegend(CGraph* graph, QWidget* parent) : QWidget(parent), m_pGraph(graph)
{
    setAutoFillBackground(true);
    // A starting font from the default record; ShowLegend replaces it with the font of the chart's
    // own preferences.
    m_lfFont = GetGraphPref(-1)->LegendFont;
    resize(50, 50);
    hide();
}

// Rebuilds the serial list in curve order and fits the window to the rows. Call it after the font
// or the curves change, since paintEvent lays out with the same font and would otherwise draw into
// a window of the old size.
void CLegend::Relayout()
{
    m_legendCurves.clear();
    if (!m_pGraph)
        return;
    for (const CCurve& c : m_pGraph->m_curves)
        m_legendCurves.push_back(c.Serial());
    const QFontMetrics fm(ToQFont(m_lfFont));
    const LegendLayout layout = LayoutLegend(m_pGraph->m_curves, [&fm](const QString& name) {
        return SIZE{fm.horizontalAdvance(name), fm.height()};
    });
    if (layout.size.cx != width() || layout.size.cy != height())
        resize(layout.size.cx, layout.size.cy);
    update();
}

void CLegend::ShowLegend()
{
    if (!m_pGraph)
        return;
    // The font has to be set before Relayout, which measures the names with it. This also drops a
    // font chosen from the menu that was not stored in these preferences.
    m_lfFont = m_pGraph->m_net.GetPref()->LegendFont;
    const RECT plot = m_pGraph->m_net.m_rcPlot;
    move(plot.left + 10, plot.top + 10);
    resize(50, 50);
    m_bShown = 1;
    Relayout();
    show();
    raise();
}

void CLegend::paintEvent(QPaintEvent*)
{
    if (!m_pGraph)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QPainterCanvas canvas(&painter);
    canvas.SetFont(m_lfFont);
    canvas.SetTextColour(0);
    const QFontMetrics fm(ToQFont(m_lfFont));
    // Laid out anew at each paint, so that row.curve, an index into m_curves, fits the list as it
    // is now. The line runs from 5 to 25 with the point symbol at its middle, 15, and the name
    // starts at 30.
    const LegendLayout layout = LayoutLegend(m_pGraph->m_curves, [&fm](const QString& name) {
        return SIZE{fm.horizontalAdvance(name), fm.height()};
    });
    for (const LegendRow& row : layout.rows) {
        const CCurve& c = m_pGraph->m_curves[std::size_t(row.curve)];
        canvas.SetPen(c.m_Pen);
        canvas.Line(5, row.middle, 25, row.middle);
        if (c.m_bDrawPoints)
            DrawPointMarker(canvas, POINT{15, row.middle}, c.m_nPointType, c.m_Pen);
        canvas.Text(30, row.top, c.m_strName);
    }
}

void CLegend::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        m_drag.Move(event->globalPosition().toPoint());
        m_bDragging = 1;
    }
}

void CLegend::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (m_drag.Release())
            m_bDragging = 0;
        return;
    }
    if (event->button() == Qt::RightButton && m_pGraph) {
        std::unique_ptr<QMenu> menu = m_pGraph->BuildPopup(3, this);
        // The chart runs every popup (hosts and tests may run it differently).
        const unsigned id = m_pGraph->RunPopup(*menu, event->globalPosition().toPoint());
        // An id of 0 means that the menu was closed without a choice.
        if (id)
            OnCommand(id);
    }
}

// Returns true for the commands handled here, even if their dialog was cancelled, and false for an
// unknown id or when the chart is gone.
bool CLegend::OnCommand(unsigned id)
{
    if (!m_pGraph)
        return false;
    switch (id) {
    case 32798:
        hide();
        m_bShown = 0;
        return true;
    case 32831:
        m_pGraph->DialogSeam().SelectPointType(*m_pGraph);
        m_pGraph->Redraw();
        return true;
    case 32799: {
        // The dialog edits a copy, so cancelling leaves the legend's font as it was. An accepted
        // font applies to this window only, until command 32800 stores it.
        LOGFONTA font = m_lfFont;
        if (m_pGraph->DialogSeam().ChooseFont(this, font)) {
            m_lfFont = font;
            Relayout();
        }
        return true;
    }
    case 32800:
        // Both places are written: the record in memory serves legends made in this run, and the
        // profile serves the next start.
        GetGraphPref(-1)->LegendFont = m_lfFont;
        SaveLegendFontPref(m_lfFont);
        return true;
    default:
        return false;
    }
}

// Stacks the visible curves' rows without gaps for hidden ones and frames them. With origin x 100,
// sx 2 and a widest name of 80, the lines run from 110 to 150, symbols sit at 130, names start at
// 160 and the frame ends at 250, which leaves 10 after the widest name.
void DrawLegendPicture(ChartCanvas& dc, const std::vector<CCurve>& curves, const LOGFONTA& baseFont,
                       const POINT& origin, double sx, double sy)
{
    CanvasSaver saver(dc);
    LOGFONTA font = baseFont;
    font.lfHeight = LONG(font.lfHeight * sy);
    // Scaling truncates, so height 14 at sy 0.05 becomes 0, which would ask for the platform's
    // default size; 10 is used instead.
    if (font.lfHeight == 0)
        font.lfHeight = 10;
    dc.SetFont(font);
    dc.SetTextColour(0);
    dc.SetTextBackground(0xFFFFFF, false);
    LOGPEN frame;
    frame.lopnStyle = PS_SOLID;
    frame.lopnWidth.x = 2;
    frame.lopnColor = 0;
    int y = origin.y + int(5 * sy);
    int widest = 0;
    for (const CCurve& c : curves) {
        if (!c.m_bVisible)
            continue;
        const SIZE s = dc.TextSize(c.m_strName);
        const int middle = y + s.cy / 2;
        dc.SetPen(frame);
        dc.Line(origin.x + int(5 * sx), middle, origin.x + int(25 * sx), middle);
        if (c.m_bDrawPoints)
            DrawPointMarker(dc, POINT{origin.x + int(15 * sx), middle}, c.m_nPointType, c.m_Pen);
        dc.Text(origin.x + int(30 * sx), y, c.m_strName);
        widest = std::max(widest, int(s.cx));
        y += s.cy;
    }
    // The frame comes last because its width and height are known only after all rows are
    // measured. The brush must leave the inside unfilled, as the rows are already drawn.
    dc.SetPen(frame);
    dc.SetBrush(ChartBrush{});
    dc.Rectangle(RECT{origin.x, origin.y, origin.x + widest + int(35 * sx), y + int(5 * sy)});
}

// ---- Magnifier -------------------------------------------------------------------------------

ZOOM_SETTINGS g_ZoomSettings;

// Reads the profile once per run; later calls keep the values in memory, including changes made to
// them since.
BOOL LoadZoomSettings()
{
    if (g_ZoomSettings.bLoaded)
        return 1;
    const MEGAZOOM_PREF pref = LoadMegaZoomPref();
    g_ZoomSettings.dZoom = pref.nZoom;
    g_ZoomSettings.dWidthMul = pref.dWidthMul;
    g_ZoomSettings.dHeightMul = pref.dHeightMul;
    g_ZoomSettings.nXOffset = pref.nXOffset;
    g_ZoomSettings.nYOffset = pref.nYOffset;
    g_ZoomSettings.bLoaded = 1;
    return 1;
}

// Built on the first call rather than during static initialisation, so its construction does not
// depend on the order of globals in other modules.
CZoomWnd& g_ZoomWnd()
{
    static CZoomWnd s_zoom;
    return s_zoom;
}

void ShowMagnifier(CGraph* chart, int x, int y)
{
    g_ZoomWnd().Show(chart, x, y);
}

// The new chart and cursor are stored before either refresh, so a chart that consults the
// magnifier while repainting finds the new state and the old chart loses its picture. A null chart
// switches the magnifier off.
void CZoomWnd::Show(CGraph* chart, int x, int y)
{
    LoadZoomSettings();
    CGraph* old = m_pGraph.data();
    m_pGraph = chart;
    m_ptCursor = POINT{x, y};
    m_bShown = chart != nullptr;
    if (old && old != chart)
        old->RefreshFromCache();
    if (chart)
        chart->RefreshFromCache();
}

void CZoomWnd::Hide()
{
    if (!m_bShown)
        return;
    m_bShown = false;
    if (m_pGraph)
        m_pGraph->RefreshFromCache();
}

QRect CZoomWnd::Placement() const
{
    if (!m_pGraph)
        return {};
    const int w = int(m_pGraph->width() * g_ZoomSettings.dWidthMul);
    const int h = int(m_pGraph->height() * g_ZoomSettings.dHeightMul);
    return QRect(m_pGraph->width() - g_ZoomSettings.nXOffset - w, g_ZoomSettings.nYOffset, std::max(1, w),
                 std::max(1, h));
}

namespace {

// A copy of a chart's model for one magnified picture: no window, nothing sent.
class MagnifiedModel : public CGraphCore {};

}   // namespace

// Draws the chart again at the larger size instead of stretching its pixels. The cursor is turned
// into axis values with the chart's present layout and back into pixels with the zoomed one,
// because the plot's margins need not grow by the zoom factor.
QImage CZoomWnd::Render(qreal ratio) const
{
    const QRect place = Placement();
    const QSize size = place.size().expandedTo(QSize(1, 1));
    // At ratio 1.5 a 330 by 300 rectangle needs 495 by 450 device pixels. Once the ratio is set on
    // the image, the painting below works in logical pixels.
    QImage shown(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)), QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::white);
    if (!m_pGraph)
        return shown;
    double value[2] = {0, 0};
    const bool hasValue = m_pGraph->PixelToValue(m_ptCursor, value);
    MagnifiedModel model;
    model.m_curves = m_pGraph->m_curves;
    model.m_net = m_pGraph->m_net;
    // The copied net would otherwise still point at the real chart while it is being drawn at
    // another size.
    model.m_net.m_pGraph = nullptr;
    model.m_crBackground = m_pGraph->m_crBackground;
    const RECT area = m_pGraph->m_net.m_rcArea;
    const double zoom = g_ZoomSettings.dZoom;
    const SIZE zoomed{LONG(area.Width() * zoom), LONG(area.Height() * zoom)};
    // An area of 600 by 400 at zoom 4 gives 2400 by 1600. An empty result, or one above 20000 on
    // either side, returns the white image.
    if (zoomed.cx <= 0 || zoomed.cy <= 0 || zoomed.cx > 20000 || zoomed.cy > 20000)
        return shown;
    // The plot of the zoomed layout, measured first.
    {
        // Drawing the net is what sets its plot rectangle for the new area, and the mapping below
        // needs that. The one-pixel image only gives the painter a device.
        QImage scratch(1, 1, QImage::Format_RGB32);
        QPainter painter(&scratch);
        MeasuringCanvas canvas(&painter);
        model.m_net.SetArea(RECT{0, 0, zoomed.cx, zoomed.cy});
        model.m_net.Draw(canvas);
    }
    double px = 0, py = 0;
    if (hasValue) {
        // A bare curve is used as a converter; limits, log flags, direction and plot must all come
        // from the zoomed net, or the point under the cursor would land elsewhere.
        CCurve mapping;
        mapping.m_Limits = model.m_net.m_Limits;
        mapping.m_bLogX = model.m_net.m_bLogX;
        mapping.m_bLogY = model.m_net.m_bLogY;
        mapping.m_bReversedX = model.m_net.m_bReversedX;
        mapping.m_rcPlot = model.m_net.m_rcPlot;
        mapping.ValueToPixel(CURVE_POINT{value[0], value[1], CURVE_POINT_APPENDED}, px, py);
    }
    const MagnifierSource source = MagnifierSourceAt(px, py, size.width(), size.height(), zoomed);
    // Only the part shown is painted: the zoomed picture is drawn shifted into the
    // magnifier's image, and what lies beyond the zoomed picture stays white.
    QPainter painter(&shown);
    painter.translate(-source.offset.x, -source.offset.y);
    QPainterCanvas canvas(&painter);
    model.DrawBase(canvas, RECT{0, 0, zoomed.cx, zoomed.cy});
    // The painter has to let go of the image before it is returned.
    painter.end();
    return shown;
}

// ---- Title editor ------------------------------------------------------------------------------

CInlineEdit::CInlineEdit(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_DeleteOnClose);
}

// The string behind text is written again in Commit, so it has to outlive the edit, or at least
// the chart it belongs to.
void CInlineEdit::Start(CGraph* graph, QString* text)
{
    m_pGraph = graph;
    m_pText = text;
    if (text)
        setText(*text);
    show();
    selectAll();
    setFocus(Qt::OtherFocusReason);
}

// Runs once. Hiding the edit takes its focus away, which calls Commit again through focusOutEvent,
// and m_bDone stops that second pass. Deletion is deferred because this runs inside the edit's own
// event handlers.
void CInlineEdit::Commit()
{
    if (m_bDone)
        return;
    m_bDone = true;
    QString result = text();
    if (m_pText && m_pGraph)
        *m_pText = result;
    if (m_pGraph)
        m_pGraph->onMessage(WM_GRAPH_SETTITLE, reinterpret_cast<WPARAM>(&result), 0);
    hide();
    deleteLater();
}

void CInlineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Commit();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CInlineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    Commit();
}

// ---- Limit editor ------------------------------------------------------------------------------

CLimitEdit::CLimitEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(true);
}

CLimitEdit::~CLimitEdit()
{
    qApp->removeEventFilter(this);
}

// Keeps the starting text so that ApplyLimitText can compare the entry with it. The filter is set
// on the application, so that presses on other widgets reach eventFilter while the edit is open.
void CLimitEdit::Start(CGraph* graph, int limit)
{
    m_pGraph = graph;
    m_nLimit = limit;
    m_strStart = graph ? LimitEditText(graph->m_net.m_Limits, limit, graph->m_net.IsDateAxis(LimitAxis(m_nLimit))) : QString();
    setText(m_strStart);
    show();
    raise();
    selectAll();
    setFocus(Qt::OtherFocusReason);
    qApp->installEventFilter(this);
}

// Returns 1 when the editor may close: the chart is gone, the text changes nothing, or the new
// limits were set. A refused text shows the reason in a balloon and returns 0, which leaves the
// editor open.
BOOL CLimitEdit::Apply(const QString& text)
{
    if (!m_pGraph)
        return 1;
    const CGraphNet& net = m_pGraph->m_net;
    const LimitApplyResult r =
        ApplyLimitText(m_nLimit, text, m_strStart, net.m_Limits, net.m_bLogX, net.m_bLogY, net.IsDateAxis(LimitAxis(m_nLimit)));
    if (!r.close) {
        CBalloonHelp::ShowBalloon(QString(), r.refusal, rect().bottomRight(), IDI_INFORMATION,
                                  BALLOON_SHOW_CLOSE_BUTTON, this, {}, 3000);
        return 0;
    }
    if (r.changed)
        m_pGraph->SetLimits(r.limits, 0);
    return 1;
}

// Ends the edit without applying the text; only Enter and Down call Apply first. m_bClosing is set
// before hide, because hiding causes a focus loss that leads back here.
void CLimitEdit::Close()
{
    if (m_bClosing)
        return;
    m_bClosing = true;
    qApp->removeEventFilter(this);
    hide();
    deleteLater();
}

void CLimitEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        if (Apply(text()))
            Close();
        return;
    case Qt::Key_Escape:
        Close();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void CLimitEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The refusal balloon is a window of its own; it does not end the edit.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    Close();
}

// Closes on a press outside the edit even when the pressed widget takes no focus, in which case
// focusOutEvent would not run. Presses inside the refusal balloon are let through, and so are
// those reported for objects that are not widgets. The event is passed on, so the press still
// reaches its target.
bool CLimitEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !m_bClosing) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
        if (widget && widget != this && !rect().contains(local) && !qobject_cast<CBalloonHelp*>(widget->window()))
            Close();
    }
    return QLineEdit::eventFilter(watched, event);
}

// ---- Point-type combo box ------------------------------------------------------------------

namespace {

// Draws each row as the point symbol whose type number equals the row, in the curve's pen, or in a
// thin black one when there is no curve. The items carry no text, so the row order is the only
// link to the type.
class PointTypeDelegate : public QStyledItemDelegate {
public:
    explicit PointTypeDelegate(CPointComboBox* box) : QStyledItemDelegate(box), m_box(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 20);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        LOGPEN pen;
        pen.lopnStyle = PS_SOLID;
        pen.lopnWidth.x = 1;
        pen.lopnColor = 0;
        if (m_box->m_pGraph)
            if (const CCurve* c = m_box->m_pGraph->FindCurve(m_box->m_nCurve))
                pen = c->m_Pen;
        painter->save();
        painter->fillRect(option.rect, Qt::white);
        QPainterCanvas canvas(painter);
        canvas.SetPen(pen);
        DrawPointMarker(canvas, POINT{option.rect.center().x(), option.rect.center().y()}, index.row(), pen);
        painter->restore();
    }

private:
    CPointComboBox* m_box;
};

}   // namespace

CPointComboBox::CPointComboBox(CGraph* graph, QWidget* parent) : QComboBox(parent), m_pGraph(graph)
{
    setItemDelegate(new PointTypeDelegate(this));
    // Stores the choice in the curve at once, without a redraw; whoever opened the box repaints
    // the chart. Index -1, reported when the list is cleared, is ignored.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0 || !m_pGraph)
            return;
        if (CCurve* c = m_pGraph->FindCurve(m_nCurve))
            c->m_nPointType = index;
    });
}

void CPointComboBox::SetCurve(const CCurve* curve)
{
    m_nCurve = curve ? curve->Serial() : 0;
}

// The first item added to an empty box becomes current, which runs the handler above with index 0.
// Fill the box before SetCurve, or the curve's type is overwritten with 0.
void CPointComboBox::FillItems(int count)
{
    clear();
    for (int i = 0; i < count; ++i)
        addItem(QString());
}
