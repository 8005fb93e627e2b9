/*
 * Paints a curve onto a ChartCanvas and finds the curve point under a pixel. Draw sets the clip
 * and hands over to the bar and band painters, or walks the curve's screen points through
 * DrawLines, whose segments are cut to the plot before they reach the canvas. Painting and hit
 * testing share m_ScreenPoints, which reflect the limits of their last rebuild, so HitTest answers
 * for what was drawn rather than for limits changed since. A file-backed curve has its points only
 * while its lines are being drawn; its screen points are made explicit before the points go.
 */
#include "chart/Curve.h"

#include "chart/ChartCanvas.h"
#include "chart/GraphPrefs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// A COLORREF holds red in its lowest byte, so this is pure red and not blue.
constexpr COLORREF kRed = 0x0000FF;

// Bars and bands add and subtract pixels next to coordinates that may be saturated at the
// int32 range; kept within this reach of the plot (far outside what the clip shows) they
// leave room for that arithmetic and draw the same picture.
constexpr std::int64_t kPixelReach = 1 << 20;

// With a plot from 0 to 800, a pixel saturated at 2147483647 comes back as 800 + 1048576 =
// 1049376, so adding a bar's half width to it can't overflow.
int NearPlot(int pixel, LONG low, LONG high)
{
    // The bounds are formed in 64 bits because a plot edge may itself lie near the end of the
    // int32 range.
    return int(std::clamp<std::int64_t>(pixel, std::int64_t(low) - kPixelReach, std::int64_t(high) + kPixelReach));
}

// Liang-Barsky: the part of the segment inside the rectangle, false when none.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
                 double bottom)
{
    // The ends are the parameters 0 and 1 along the segment, and each edge narrows t0..t1. From
    // (-10, 5) to (30, 5) in a rectangle 0..20 by 0..10, the left edge gives -10 / -40 = 0.25 and
    // the right edge 30 / 40 = 0.75, which leaves x from 0 to 20. On false the caller's
    // coordinates are unchanged.
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    double t0 = 0;
    double t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
    for (int k = 0; k < 4; ++k) {
        // The segment runs parallel to this edge: it is either wholly beyond it, or the edge puts
        // no limit on it and the division by zero must be skipped.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
        // A negative p means the segment enters through this edge, so it can only raise t0; a
        // positive one means it leaves, so it can only lower t1. Once the two cross, nothing is
        // left inside.
        if (p[k] < 0) {
            if (r > t1)
                return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0)
                return false;
            t1 = std::min(t1, r);
        }
    }
    // The new first end waits in ax and ay, because the second end is still computed from the old
    // x1 and y1.
    const double ax = x1 + t0 * dx;
    const double ay = y1 + t0 * dy;
    x2 = x1 + t1 * dx;
    y2 = y1 + t1 * dy;
    x1 = ax;
    y1 = ay;
    return true;
}

}   // namespace

int PointColourMode()
{
    return GetGraphPref(-1)->nConstantIntervalType;
}

// Outlined shapes use the pen and brush already selected in dc; the pen argument only colours the
// filled ones, so callers pass the selected pen to make both kinds match. A negative type falls
// through to the default shape.
void DrawPointMarker(ChartCanvas& dc, const POINT& p, int type, const LOGPEN& pen, int s)
{
    if (type > 10)
        type = 8;
    const int x = p.x;
    const int y = p.y;
    // Save and Restore keep the solid brush from staying selected, which would fill the circles of
    // type 0 drawn later.
    auto filledCircle = [&](int r) {
        dc.Save();
        dc.SetBrush(ChartBrush::SolidBrush(pen.lopnColor));
        dc.Ellipse(RECT{x - r - 1, y - r - 1, x + r, y + r});
        dc.Restore();
    };
    switch (type) {
    case 0:
        dc.Ellipse(RECT{x - (s + 2), y - (s + 2), x + (s + 2), y + (s + 2)});
        break;
    case 1: {
        const int a = s + 1;
        // The height is 5a/4 + 3a/4 = 2a and the half base 2a / sqrt(3), which makes the triangle
        // equilateral before truncation. For s = 3, a is 4 and half is int(4.62) = 4, so the apex
        // is 5 rows above p and the base 3 below.
        const int half = int(2 * a / std::sqrt(3.0));
        dc.Polyline({POINT{x, y - 5 * a / 4}, POINT{x + half, y + 3 * a / 4}, POINT{x - half, y + 3 * a / 4},
                     POINT{x, y - 5 * a / 4}});
        break;
    }
    case 2:
        dc.Polyline({POINT{x, y - s}, POINT{x + s, y}, POINT{x, y + s}, POINT{x - s, y}, POINT{x, y - s}});
        break;
    case 3:
        dc.Line(x - s, y - s, x + s, y + s);
        dc.Line(x + s, y - s, x - s, y + s);
        break;
    case 4:
        dc.Rectangle(RECT{x - s, y - s, x + s, y + s});
        break;
    case 5:
        dc.Line(x, y - s, x, y + s);
        dc.Line(x - s, y, x + s, y);
        break;
    case 6:
        dc.FillRect(RECT{x - s, y - s, x + s, y + s}, ChartBrush::SolidBrush(pen.lopnColor));
        break;
    case 7: filledCircle(s); break;
    case 9: filledCircle(2); break;
    case 10: filledCircle(2 * s); break;
    default:   // 8
        dc.Polyline({POINT{x - s, y}, POINT{x, y - s}, POINT{x + s, y}, POINT{x, y + s}, POINT{x - s, y}});
        break;
    }
}

void CCurve::SelectPointPen(ChartCanvas& dc, COLORREF colour, COLORREF& currentColour)
{
    const int mode = PointColourMode();
    // currentColour stays as it was on this path, so it keeps naming the colour of the pen that is
    // really selected.
    if (dc.IsPrinter() || mode == 0)
        return;
    // The pen starts from the curve's own each time, so the widening of mode 1 doesn't add up from
    // point to point.
    LOGPEN pen = m_Pen;
    if (mode == 1) {
        if (colour != m_Pen.lopnColor) {
            pen.lopnWidth.x = m_Pen.lopnWidth.x + 1;
            pen.lopnWidth.y = m_Pen.lopnWidth.y + 1;
        }
    } else {
        pen.lopnColor = colour;
    }
    currentColour = colour;
    dc.SetPen(pen);
}

namespace {

// The printer's cut of a segment with an end outside the plot (see DrawPrinterSegment).
bool PrinterCut(const RECT& r, ChartLine& l)
{
    // Printers do not clip reliably, so the segment is cut to the plot by hand.
    auto limitRow = [&r](double y) { return std::clamp<double>(y, r.top - 1.0, r.bottom + 1.0); };
    double ax = l.x1;
    double ay = l.y1;
    double bx = l.x2;
    double by = l.y2;
    // With the ends ordered left to right, the test for a segment beside the plot needs only bx
    // against the left edge and ax against the right.
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // The equality test comes first so that a vertical segment never reaches the division.
    const bool steep = ax == bx || std::fabs((by - ay) / (bx - ax)) > 10000;
    if (steep) {
        // Vertical, or too steep to cut: dropped beside the plot, its rows kept one pixel
        // beyond the top and the bottom.
        if (bx < r.left || ax > r.right)
            return false;
        // With plot rows 100 to 400, a segment from row 0 to row 5000 becomes 99 to 401. A
        // vertical one wholly above the plot has both ends at 99 and is dropped below as a single
        // point.
        ay = limitRow(ay);
        by = limitRow(by);
    } else if (!ClipSegment(ax, ay, bx, by, r.left, r.top, r.right, r.bottom)) {
        return false;
    }
    const int px1 = int(std::lround(ax));
    const int py1 = int(std::lround(ay));
    const int px2 = int(std::lround(bx));
    const int py2 = int(std::lround(by));
    if (px1 == px2 && py1 == py2)
        return false;
    // Edges are tested after rounding, so a cut within half a pixel of an edge counts as lying on
    // it. In DrawSegment a segment with both ends inside doesn't come here and is still drawn
    // along an edge.
    const bool alongEdge = (py1 == py2 && (py1 == r.top || py1 == r.bottom))
                           || (px1 == px2 && (px1 == r.left || px1 == r.right));
    if (alongEdge)
        return false;
    l = ChartLine{px1, py1, px2, py2};
    return true;
}

// The line DrawSegment draws for a segment, in place; false when it draws none.
bool CutToPlot(const RECT& plot, bool printer, ChartLine& l)
{
    // Points on an edge count as inside, so a segment between two edge points passes through
    // uncut.
    const bool inside1 = !PtOutsideRect(plot, l.x1, l.y1);
    const bool inside2 = !PtOutsideRect(plot, l.x2, l.y2);
    if (inside1 && inside2)
        return true;
    if (printer)
        return PrinterCut(plot, l);
    // The cut works in doubles because a difference of two saturated int32 coordinates would
    // overflow an int. With a plot 0 to 800 wide, (-100, 50) to (900, 150) is cut at x -1 and 801,
    // giving rows 59.9 and 140.1, drawn as (-1, 60) to (801, 140).
    double ax = l.x1;
    double ay = l.y1;
    double bx = l.x2;
    double by = l.y2;
    if (!ClipSegment(ax, ay, bx, by, plot.left - 1.0, plot.top - 1.0, plot.right + 1.0, plot.bottom + 1.0))
        return false;
    l = ChartLine{int(std::lround(ax)), int(std::lround(ay)), int(std::lround(bx)), int(std::lround(by))};
    return true;
}

}   // namespace

void CCurve::DrawSegment(ChartCanvas& dc, int x1, int y1, int x2, int y2)
{
    ChartLine l{x1, y1, x2, y2};
    if (CutToPlot(m_rcPlot, dc.IsPrinter(), l))
        dc.Line(l.x1, l.y1, l.x2, l.y2);
}

void CCurve::DrawPrinterSegment(ChartCanvas& dc, int x1, int y1, int x2, int y2)
{
    ChartLine l{x1, y1, x2, y2};
    if (PrinterCut(m_rcPlot, l))
        dc.Line(l.x1, l.y1, l.x2, l.y2);
}

namespace {

// The lines through a run of screen points: points in one pixel column gather into one
// vertical segment over their rows. before(point) runs ahead of each point's lines and says
// whether the point is joined to the one before; after(point) runs behind them; segment(x1,
// y1, x2, y2) takes each line.
template <class Points, class Before, class After, class Segment>
void DrawLines(const CCurve& curve, const Points& points, Before before, After after, Segment segment)
{
    // The switch silences only the segments; before and after still run for each point, so colours
    // and markers work on a curve drawn without lines.
    const bool lines = curve.m_bDrawLines != 0;
    bool inRun = false;
    int runMin = 0;
    int runMax = 0;
    // lineStart is where the next slanted line begins. Outside a run it equals previous; during a
    // run it lags behind until the run is closed. Both are first read at k = 1, after the first
    // pass has set them.
    POINT lineStart;
    POINT previous;
    const std::size_t count = points.size();
    for (std::size_t k = 0; k < count; ++k) {
        const auto sp = points[k];
        const POINT pt{sp.x, sp.y};
        // before stands on the left of the && so that it also runs for the first point, whose
        // colour must be worked out although no line leads to it.
        if (before(sp) && k > 0) {
            if (pt.x == previous.x) {
                if (!inRun) {
                    inRun = true;
                    runMin = runMax = previous.y;
                }
                runMin = std::min<int>(runMin, pt.y);
                runMax = std::max<int>(runMax, pt.y);
            } else {
                // A change of column closes the run before the slanted line starts. Points (10,5),
                // (10,9), (10,2), (11,4) give one vertical line in column 10 over rows 2 to 9,
                // then a line from (10,2), the last point of the run, to (11,4).
                if (inRun) {
                    if (lines)
                        segment(previous.x, runMin, previous.x, runMax);
                    inRun = false;
                    lineStart = previous;
                }
                if (lines)
                    segment(lineStart.x, lineStart.y, pt.x, pt.y);
                lineStart = pt;
            }
        } else {
            lineStart = pt;
        }
        after(pt);
        previous = pt;
    }
    // A run that lasts to the final point meets no change of column, so it is closed here.
    if (inRun && lines)
        segment(previous.x, runMin, previous.x, runMax);
}

}   // namespace

void CCurve::Draw(ChartCanvas& dc)
{
    if (!m_bVisible)
        return;
    // The saver must exist before the clip, pen and brush are set, so that each return below gives
    // the caller its canvas state back.
    CanvasSaver state(dc);
    // The plot's right and bottom edges are drawn on; a rectangle read from drop data may
    // already end at the int32 range.
    auto past = [](LONG edge) { return LONG(std::min<std::int64_t>(std::int64_t(edge) + 1, std::numeric_limits<LONG>::max())); };
    dc.SetClip(RECT{m_rcPlot.left, m_rcPlot.top, past(m_rcPlot.right), past(m_rcPlot.bottom)});
    if (m_bBars) {
        DrawBars(dc);
        return;
    }
    // A file name with no raw points marks a file-backed curve, which is read again on each such
    // draw. If the read fails the curve stays without points and the rebuild yields nothing to
    // draw.
    const bool fromFile = m_Points.empty() && !m_strFileName.isEmpty();
    if (fromFile) {
        LoadPointsFile();
        RebuildScreenPoints();
    }
    // Screen points that already exist are drawn as they stand; they are not compared with the
    // current limits or rectangle here.
    if (m_ScreenPoints.empty())
        RebuildScreenPoints();

    const COLORREF curveColour = m_Pen.lopnColor;
    dc.SetPen(m_Pen);
    dc.SetBrush(ChartBrush::SolidBrush(0xFFFFFF));

    if (!m_bDrawPoints && m_PointColours.empty()) {
        // Every point draws in the curve colour and only the lines count: the path kept per
        // pixel column draws the same picture as every screen point.
        std::vector<ChartLine> lines;
        // There are always fewer lines than path points: a pair of neighbours in different columns
        // gives one line, and a vertical run gives one line for one or more pairs. The vector
        // therefore doesn't grow.
        lines.reserve(m_ScreenPoints.Path().size());
        const bool printer = dc.IsPrinter();
        // Path points carry no joined flag, so before answers true throughout; the k > 0 test in
        // DrawLines keeps the first point from being joined.
        DrawLines(*this, m_ScreenPoints.Path(), [](const CurveScreenPoints::PathPoint&) { return true; },
                  [](const POINT&) {},
                  [&](int x1, int y1, int x2, int y2) {
                      ChartLine l{x1, y1, x2, y2};
                      if (CutToPlot(m_rcPlot, printer, l))
                          lines.push_back(l);
                  });
        dc.Lines(lines);
    } else {
        // current is the colour last put into the pen, while colour and previousColour belong to
        // this point and the one before. They are kept apart because a point's colour may wait
        // before it reaches the pen.
        COLORREF current = curveColour;
        COLORREF previousColour = curveColour;
        COLORREF colour = curveColour;
        const std::vector<CURVE_POINT>& shown = GetPoints();
        const std::size_t rawCount = m_Points.size();
        // On a printer the marker grows with the plot height, 3 for each 480 rows: a plot 2400
        // rows high gets 2400 * 3 / 480 = 15.
        const int markerSize = dc.IsPrinter() ? (m_rcPlot.bottom - m_rcPlot.top) * 3 / 480 : 3;
        auto before = [&](const CURVE_SCREEN_POINT& sp) {
            previousColour = colour;
            colour = curveColour;
            bool own = false;
            const std::int32_t n = sp.shownIndex;
            if (n >= 0 && std::size_t(n) < rawCount && std::size_t(n) < shown.size()) {
                // Colours are stored by raw index, not by shown position, so the lookup goes
                // through the index field. A point still at -2 or marked -3 gets -1 and so the
                // curve colour.
                const std::int32_t c = GetPointColour(shown[std::size_t(n)].index);
                if (c != -1) {
                    colour = COLORREF(c);
                    own = true;
                }
            }
            // A colour takes effect from the second point of a run of equal colours.
            if ((colour == previousColour || !own) && colour != current)
                SelectPointPen(dc, colour, current);
            return sp.joined != 0;
        };
        auto after = [&](const POINT& pt) {
            if (m_bDrawPoints && !PtOutsideRect(m_rcPlot, pt.x, pt.y)) {
                // A marker takes its point's colour at once, even for the first of a run. That pen
                // stays selected, so it can also colour the lines that follow.
                if (colour != current)
                    SelectPointPen(dc, colour, current);
                DrawPointMarker(dc, pt, m_nPointType, dc.Pen(), markerSize);
            }
        };
        // The full list is used instead of Path, since any point left out of the path may have its
        // own colour or marker.
        DrawLines(*this, m_ScreenPoints, before, after,
                  [&](int x1, int y1, int x2, int y2) { DrawSegment(dc, x1, y1, x2, y2); });
    }
    if (fromFile) {
        // Keep must come before the two clears: until then the screen points are computed from the
        // shown points each time they are read.
        m_ScreenPoints.Keep();   // hit tests after the points are released
        m_Points.clear();
        m_Filtered.clear();
    }
}

void CCurve::DrawScaled(ChartCanvas& dc, double penWidth, double markerSize, bool black)
{
    (void)markerSize;   // markers keep their size in the export
    if (!m_bVisible)
        return;
    CanvasSaver state(dc);
    // The pen is swapped in the member itself because Draw and its helpers read m_Pen; without the
    // restore at the end the export look would stay on the curve.
    const LOGPEN saved = m_Pen;
    // A width of 7.9 becomes 4 for a curve whose own width is 1, but 7, truncated, for one whose
    // own width is 0.
    const LONG width = (penWidth > 4 && m_Pen.lopnWidth.x != 0) ? 4 : LONG(penWidth);
    m_Pen.lopnWidth.x = width;
    // Only the curve colour turns black; in point-colour modes other than 0 and 1, points with
    // colours of their own still draw in them.
    if (black)
        m_Pen.lopnColor = 0;
    Draw(dc);
    m_Pen = saved;
}

int CCurve::BarColumn(double x) const
{
    return NearPlot(XToPixel(x), m_rcPlot.left, m_rcPlot.right);
}

int CCurve::BarRow(double y) const
{
    return NearPlot(YToPixel(y), m_rcPlot.top, m_rcPlot.bottom);
}

// Three pictures share this entry: bands, bars that rise from each point by its entry in
// m_BarHeights, and, with no heights, framed blocks between neighbouring points.
void CCurve::DrawBars(ChartCanvas& dc)
{
    if (m_bBands) {
        DrawBands(dc);
        return;
    }
    CanvasSaver state(dc);
    const ChartBrush brush = m_Pen.lopnStyle != 0 ? ChartBrush::Hatch(ChartBrush::FDiagonal, m_Pen.lopnColor)
                                                  : ChartBrush::SolidBrush(m_Pen.lopnColor);
    const std::vector<CURVE_POINT>& shown = GetPoints();
    if (!m_BarHeights.empty()) {
        if (shown.empty())
            return;
        struct Taken {
            int column;
            const CURVE_POINT* point;
        };
        // Only points inside the limits count, so points outside can't narrow the bars. The
        // pointers refer into the shown list, which must not change until the bars are drawn.
        std::vector<Taken> taken;
        const GRAPH_LIMITS& l = m_Limits;
        for (const CURVE_POINT& p : shown)
            if (p.x >= l.x0 && p.x <= l.x0 + l.dx && p.y >= l.y0 && p.y <= l.y0 + l.dy)
                taken.push_back(Taken{BarColumn(p.x), &p});
        // The common bar width is the smallest distance between neighbouring columns, at most a
        // tenth of the plot. Columns 100, 112, 130 in a plot 400 wide give min(12, 18, 40) = 12. A
        // single point has no neighbour and takes the tenth.
        long long b = std::numeric_limits<int>::max();
        for (std::size_t i = 1; i < taken.size(); ++i)
            b = std::min<long long>(b, std::llabs(static_cast<long long>(taken[i].column) - taken[i - 1].column));
        b = std::min<long long>(b, (static_cast<long long>(m_rcPlot.right) - m_rcPlot.left) / 10);
        // Two points in one column give a distance of 0, and a plot narrower than 10 pixels a
        // tenth of 0; both fall back to one-pixel bars, drawn as lines with the curve's pen.
        if (b <= 0)
            b = 1;
        if (b > 21)
            b = 21;
        if (b == 1)
            dc.SetPen(m_Pen);
        for (const Taken& t : taken) {
            const std::int32_t index = t.point->index;
            // Heights are looked up by raw index. A point without an entry gets no bar, though its
            // column has already counted towards the common width.
            if (index < 0 || std::size_t(index) >= m_BarHeights.size())
                continue;
            const double h = m_BarHeights[std::size_t(index)];
            const int top = BarRow(t.point->y + h);
            const int base = BarRow(t.point->y);
            if (b == 1) {
                dc.Line(t.column, base, t.column, top);
            } else {
                // Taking half off the left and b - half to the right keeps odd widths whole: b = 5
                // covers t.column - 2 up to t.column + 3. A negative height puts top below base,
                // hence the min and max.
                const int half = int(b / 2);
                dc.FillRect(RECT{t.column - half, std::min(top, base), t.column + int(b) - half, std::max(top, base)},
                            brush);
            }
        }
        return;
    }
    if (shown.size() < 2)
        return;
    dc.SetBrush(brush);
    LOGPEN frame;
    frame.lopnStyle = PS_SOLID;
    frame.lopnWidth = POINT{1, 1};
    frame.lopnColor = kRed;
    // Block i reaches from the x of the point before to its own x, at the height of its own y. The
    // first point only supplies a left edge, so its y is not drawn.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        if (shown[i].y == 0)
            continue;
        const int a = BarColumn(shown[i - 1].x);
        const int c = BarColumn(shown[i].x);
        const int top = BarRow(shown[i].y);
        // The blocks stand on the bottom edge of the plot, whatever value that edge has.
        const RECT r{std::min(a, c), std::min<LONG>(top, m_rcPlot.bottom), std::max(a, c),
                     std::max<LONG>(top, m_rcPlot.bottom)};
        dc.FillRect(r, brush);
        dc.FillRect(RECT{r.left, r.top, r.right, r.top + 1}, ChartBrush::SolidBrush(kRed));
        dc.FillRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, ChartBrush::SolidBrush(kRed));
        dc.FillRect(RECT{r.left, r.top, r.left + 1, r.bottom}, ChartBrush::SolidBrush(kRed));
        dc.FillRect(RECT{r.right - 1, r.top, r.right, r.bottom}, ChartBrush::SolidBrush(kRed));
    }
}

void CCurve::DrawBands(ChartCanvas& dc)
{
    const std::vector<CURVE_POINT>& shown = GetPoints();
    // Band entries belong to shown points by position, so lists of different length can't be
    // paired and nothing is drawn.
    if (m_Bands.size() != shown.size() || shown.empty())
        return;
    struct Record {
        double x;
        double y;
        double ex;
        double ey;
        COLORREF colour;
    };
    std::vector<Record> records;
    std::size_t i = 0;
    while (i < shown.size()) {
        // A run starts at an entry of kind 0 and goes on to the next entry of kind 2, or to the
        // end of the list. Kinds 0, 1, 2, 0, 2 give the pieces 0-1, 1-2 and 3-4, with no piece
        // across the gap from 2 to 3.
        if (m_Bands[i].kind != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < shown.size()) {
            const std::size_t q = j + 1;
            // Each piece takes the colour of its later point, so the colour on the first point of
            // a run is not used.
            records.push_back(Record{shown[j].x, shown[j].y, shown[q].x - shown[j].x, shown[q].y - shown[j].y,
                                     m_Bands[q].colour});
            j = q;
            if (m_Bands[q].kind == 2)
                break;
        }
        i = j + 1;
    }
    const int h = m_nBandHeight;
    for (const Record& r : records) {
        int a = BarColumn(r.x);
        if (a == m_rcPlot.left)
            ++a;
        int b = BarColumn(r.x + r.ex);
        if (b == m_rcPlot.left)
            ++b;
        // Pieces that share a pixel column, or whose x falls, still get one pixel of width.
        if (b <= a)
            b = a + 1;
        const int y1 = BarRow(r.y);
        const int y2 = BarRow(r.y + r.ey);
        // The rectangle covers the rows of both ends plus half the band height each way: a level
        // piece at row 50 with height 6 fills 47 to 53.
        RECT band{a, std::min(y1, y2) - h / 2, b, std::max(y1, y2) + h / 2};
        // A piece wholly beside the plot ends up with its edges crossed, for example left 900 and
        // right 800, and the empty test below drops it.
        band.left = std::max(band.left, m_rcPlot.left);
        band.top = std::max(band.top, m_rcPlot.top);
        band.right = std::min(band.right, m_rcPlot.right);
        band.bottom = std::min(band.bottom, m_rcPlot.bottom);
        if (band.IsRectEmpty())
            continue;
        dc.FillRect(band, ChartBrush::SolidBrush(r.colour));
    }
}

int CCurve::HitTest(const POINT& p, BYTE* onPoint) const
{
    // The flag is cleared first, so each miss below leaves it at 0.
    if (onPoint)
        *onPoint = 0;
    if (!m_bVisible || m_ScreenPoints.empty() || p.x < m_rcPlot.left || p.x > m_rcPlot.right)
        return -1;
    const CurveScreenPoints& sp = m_ScreenPoints;
    // Screen pixels may be saturated at the int32 range: distances are taken in 64 bits.
    auto distance = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t(a) - std::int64_t(b)); };
    auto near = [&](const CURVE_SCREEN_POINT& q) { return distance(p.x, q.x) <= 10 && distance(p.y, q.y) <= 10; };
    if (sp.size() == 1) {
        const CURVE_SCREEN_POINT only = sp[0];
        if (near(only)) {
            if (onPoint)
                *onPoint = 1;
            return only.shownIndex;
        }
        return -1;
    }
    auto spans = [&](const CURVE_SCREEN_POINT& a, const CURVE_SCREEN_POINT& b) {
        return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x);
    };
    // Segment i runs from screen point i to i + 1; each point is mapped once on the way.
    // Where the x's run one way, the segments that reach p.x are one run of them: it starts
    // at the first point from 1 on whose x has come to p.x (found by bisection), and no
    // segment reaches p.x when that first one does not.
    const bool monotone = sp.MonotoneX();
    // Without a common x direction the search starts at segment 0 and goes through them in order.
    std::size_t i = 0;
    if (monotone) {
        const bool rising = sp[0].x <= sp[sp.size() - 1].x;
        std::size_t lo = 1;
        std::size_t hi = sp.size();
        // For x 0, 10, 20, 30 and p.x = 15 the search ends at lo = 2, the point at 20, so i = 1
        // picks the segment from 10 to 20. Starting at 1 guarantees that a point precedes it.
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const std::int32_t x = sp[mid].x;
            if (rising ? x >= p.x : x <= p.x)
                hi = mid;
            else
                lo = mid + 1;
        }
        // The x of the last point has not come to p.x, so the curve ends before it.
        if (lo == sp.size())
            return -1;
        i = lo - 1;
    }
    CURVE_SCREEN_POINT a = sp[i];
    CURVE_SCREEN_POINT b = sp[i + 1];
    // b moves into a, so a step maps one new point instead of two. On false the last segment has
    // been tried, and a and b stay valid.
    auto advance = [&]() {
        if (i + 2 >= sp.size())
            return false;
        ++i;
        a = b;
        b = sp[i + 1];
        return true;
    };
    if (m_bBands) {
        do {
            if (!spans(a, b)) {
                if (monotone)
                    break;
                // In a do-while, continue jumps to the condition, so advance still runs and the
                // loop can't stall on this segment.
                continue;
            }
            const std::int32_t n = a.shownIndex;
            // A segment that begins at the last point of a run is the gap between two runs, where
            // no band is drawn.
            if (n < 0 || std::size_t(n) >= m_Bands.size() || m_Bands[std::size_t(n)].kind == 2)
                continue;
            if (distance(p.y, a.y) <= m_nBandHeight / 2) {
                if (onPoint)
                    *onPoint = 1;
                return n;
            }
        } while (advance());
        return -1;
    }
    while (!spans(a, b))
        if (monotone || !advance())
            return -1;
    const bool reversed = b.x < a.x;
    // The answer is the segment's start unless p.x is exactly on its end. Callers that pass
    // onPoint get the end already within 10 columns of it: for x from 100 to 140 and p.x = 132
    // they get the end, others the start.
    bool second = p.x == b.x;
    if (onPoint) {
        // On a segment running left the end lies at the smaller x, so the comparison turns round;
        // 64 bits keep the 10 pixels from overflowing at a saturated coordinate.
        if (reversed ? std::int64_t(p.x) <= std::int64_t(b.x) + 10 : std::int64_t(p.x) >= std::int64_t(b.x) - 10)
            second = true;
        const CURVE_SCREEN_POINT& c = second ? b : a;
        if (near(c)) {
            *onPoint = 1;
            return c.shownIndex;
        }
    }
    const double x1 = a.x;
    const double y1 = a.y;
    double x2 = b.x;
    const double y2 = b.y;
    // A vertical segment gets a width of one pixel so that the slope stays finite.
    if (x2 == x1)
        x2 = x1 + 1;
    const double slope = (y2 - y1) / (x2 - x1);
    const double px = p.x;
    const double py = p.y;
    // The line's rows are taken 2 columns to each side of p.x and widened by 2, then matched with
    // 2 rows around p.y. A level line at row 50 gives 48 to 52 and is hit from row 46 to 54;
    // steeper lines get a taller band.
    const double ya = y1 + slope * (px - 2 - x1);
    const double yb = y1 + slope * (px + 2 - x1);
    const double lo = std::min(ya, yb) - 2;
    const double hi = std::max(ya, yb) + 2;
    // The pen's box around p.x always overlaps the 5 x 5 box horizontally; vertically the
    // line's band must reach it.
    if (hi >= py - 2 && lo <= py + 2)
        return (second ? b : a).shownIndex;
    return -1;
}
