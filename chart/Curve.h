#pragma once
// One data series of a chart: raw points, the filtered points derived from them, the screen
// points, the look, the curve's own limits and plot rectangle, the value <-> pixel mapping,
// the point-file backing store and the clipboard forms of the curve.
//
// Threads: a curve belongs to the user-interface thread of its chart. The FFT library state
// behind filter type 4 is process-wide and unguarded (FftLibrary.h), so filtering runs on
// that thread only.

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class CCurve;
class CGraph;
class ChartCanvas;
class QMimeData;

// A point as hosts append it: index -2; filtering writes the point's position into index,
// -3 marks a point as excluded (ranges and screen positions skip it).
struct CURVE_POINT {
    double x = 0;
    double y = 0;
    std::int32_t index = -2;
};

constexpr std::int32_t CURVE_POINT_APPENDED = -2;
constexpr std::int32_t CURVE_POINT_EXCLUDED = -3;

struct CURVE_SCREEN_POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    BYTE joined = 0;            // 0 for the first shown point, 1 for every later one
    std::int32_t shownIndex = 0;   // position of the point in the shown list
};

struct CURVE_BAND {
    COLORREF colour = 0;
    BYTE kind = 0;   // 2 = the last point of a band run
};

// The value at the left edge and the span of X, the value at the bottom edge and the span of Y.
struct GRAPH_LIMITS {
    double x0 = 0;
    double dx = 0;
    double y0 = 0;
    double dy = 0;
    friend bool operator==(const GRAPH_LIMITS&, const GRAPH_LIMITS&) = default;
};

// A pixel coordinate as int32: saturated at the type's range, truncated toward zero.
inline std::int32_t ClampPixelToInt32(double v)
{
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return std::int32_t(v);
}

// One axis of a value -> pixel mapping: the limits along it (v0 and the span dv), the pixel
// of v0 and the pixels of the span (the plot's width, or minus its height, as rows grow
// downward), and whether it is logarithmic or mirrored (v0 + dv at the origin; X only).
struct PixelAxis {
    PixelAxis() = default;
    PixelAxis(double v0, double dv, double origin, double length, bool log, bool reversed);
    // X from the left edge across the width, Y from the bottom edge up the height.
    static PixelAxis X(const GRAPH_LIMITS& limits, const RECT& plot, bool log, bool reversed);
    static PixelAxis Y(const GRAPH_LIMITS& limits, const RECT& plot, bool log);
    // Pixels beyond this distance from 0 take the division form.
    static constexpr double kFastRange = 16777216.0;

    // The linear pixel, neither logarithmic nor mirrored.
    double Linear(double v) const { return (v - v0) / dv * length + origin; }
    // The pixel in the division form of the mapping; a log axis with v0 <= 0 leaves p as it
    // was.
    void Exact(double v, double& p) const;
    // The value at fraction f of the axis from v0 (linear or logarithmic).
    double Value(double f) const;
    // The linear pixel truncated toward zero and saturated at the int32 range; a NaN result
    // (0 / 0 on a zero span) gives the origin.
    int Pixel(double v) const
    {
        const double p = Linear(v);
        return std::isnan(p) ? int(origin) : ClampPixelToInt32(p);
    }

    double v0 = 0;
    double dv = 0;
    double origin = 0;
    double length = 0;
    bool log = false;
    bool reversed = false;
    // The multiplication form: (v - ref) * scale + origin.
    double ref = 0;     // v0, or v0 + dv when mirrored
    double scale = 0;   // negative when mirrored or upward: (v - ref) * -s is (ref - v) * s exactly
    double eps = 0;     // far above the two forms' rounding near a pixel boundary
};

// A curve's value -> pixel mapping as it stood when its screen points were built: limits,
// plot rectangle, log and mirror bytes. Map gives the same integer pixels as the division
// form of the mapping (Exact) at the cost of two multiplications: a result that lands so
// close to a pixel boundary that the two forms could truncate differently is taken from the
// division form.
class CurvePixelMap {
public:
    CurvePixelMap() = default;
    CurvePixelMap(const GRAPH_LIMITS& limits, const RECT& plot, bool logX, bool logY, bool reversedX);

    // Doubles, as CCurve::ValueToPixel gives them: a log coordinate with a lower limit <= 0
    // leaves its output as it was.
    void Exact(const CURVE_POINT& point, double& px, double& py) const
    {
        m_x.Exact(point.x, px);
        m_y.Exact(point.y, py);
    }

    // Saturated int32 pixels; false when a pixel is NaN (the point has no screen place).
    bool MapX(double x, std::int32_t& out) const { return Map(m_x, x, out); }
    bool MapY(double y, std::int32_t& out) const { return Map(m_y, y, out); }
    bool Map(const CURVE_POINT& point, std::int32_t& x, std::int32_t& y) const
    {
        // Both coordinates are written whether or not the other maps.
        const bool mappedX = MapX(point.x, x);
        const bool mappedY = MapY(point.y, y);
        return mappedX && mappedY;
    }

    // For a linear X growing to the right: an x below which every x at least as large as
    // one in pixel column c still maps to c; minus infinity when there is none.
    double ColumnEnd(std::int32_t c) const;
    bool RisingLinearX() const { return m_fast && m_x.scale > 0; }

private:
    bool Map(const PixelAxis& axis, double v, std::int32_t& out) const
    {
        if (m_fast) {
            const double p = (v - axis.ref) * axis.scale + axis.origin;
            if (ClearOfBoundary(p, axis.eps)) [[likely]] {
                out = std::int32_t(p);
                return true;
            }
        }
        double p = 0;
        axis.Exact(v, p);
        if (p != p)
            return false;
        out = ClampPixelToInt32(p);
        return true;
    }

    // True when v truncates to the same integer whichever form of the mapping computed it:
    // v is well inside the fast range and its fraction more than eps (far above the two
    // forms' rounding) from a pixel boundary.
    static bool ClearOfBoundary(double v, double eps)
    {
        const double a = v < 0 ? -v : v;
        const bool inRange = a < PixelAxis::kFastRange;   // false for NaN
        const double r = inRange ? a : 0;       // converted only within the range
        const double f = r - double(static_cast<std::int64_t>(r));
        return inRange & (f > eps) & (f < 1 - eps);
    }

    PixelAxis m_x;
    PixelAxis m_y;
    double m_invSx = 0;    // 1 / the X scale, for column ends (whose margin is far above its rounding)
    bool m_fast = false;   // both axes linear and both scales finite
};

// The screen points of a curve: one per shown point that is not excluded and has a pixel,
// in order. They are not stored: screen point n is its shown point mapped with the mapping
// of the last rebuild, so a curve keeps nothing per point for the screen. What the drawing
// needs is kept per pixel column instead (Path). A file-backed curve, whose points are
// released after each drawing, keeps its screen points explicitly until the next rebuild.
class CurveScreenPoints {
public:
    // Consecutive screen points that give the same picture as all of them when the curve
    // draws neither point markers nor point colours: of a run of points in one pixel column
    // the first, the lowest, the highest and the last; of a run lying wholly in one half-
    // plane beside the plot (two pixels clear of it) the first and the last.
    struct PathPoint {
        std::int32_t x;
        std::int32_t y;
    };

    explicit CurveScreenPoints(const CCurve* owner) : m_owner(owner) {}
    CurveScreenPoints(const CurveScreenPoints&) = delete;
    // Everything but the owner.
    CurveScreenPoints& operator=(const CurveScreenPoints& other);
    void swap(CurveScreenPoints& other) noexcept;

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    CURVE_SCREEN_POINT operator[](std::size_t n) const;
    void clear();
    const std::vector<PathPoint>& Path() const { return m_path; }
    // True when the screen points' x never falls or never rises from one to the next, so that
    // a pixel column is found among them by bisection: so for a shown list sorted by x, on
    // every X mapping (each is monotone, saturated pixels too).
    bool MonotoneX() const;

private:
    friend class CCurve;
    void PushPath(std::int32_t x, std::int32_t y);
    // The explicit form, before the shown points go away.
    void Keep();

    const CCurve* m_owner;
    std::size_t m_count = 0;
    CurvePixelMap m_map;
    std::vector<std::int32_t> m_shownIndex;      // empty while screen point n is shown point n
    std::vector<CURVE_SCREEN_POINT> m_kept;      // the explicit form, see above
    bool m_keptMonotone = false;                  // MonotoneX of the explicit form
    std::vector<PathPoint> m_path;
    RECT m_pathPlot{};
    // The half-plane run at the end of m_path: its side (0 none) and length.
    int m_side = 0;
    std::size_t m_sideCount = 0;
    // Whether the shown list was sorted by x (no NaN) when last checked, and for which list.
    mutable const void* m_sortedData = nullptr;
    mutable std::size_t m_sortedSize = 0;
    mutable bool m_sorted = false;
};

enum : std::int32_t {
    FILTER_BASIC = 0,
    FILTER_MOVING_AVERAGE = 1,
    FILTER_OUTLIERS = 2,
    FILTER_COMBINED = 3,
    FILTER_FFT = 4,
    FILTER_LINEAR_OUTLIERS = 5,
    FILTER_TYPE_COUNT = 6,
};

// The text of a filter type as the filter dialog lists it; empty for an unknown type.
QString FilterTypeText(std::int32_t type);

constexpr std::uint32_t CURVE_KEEP_INDEXES = 0x1;   // filtering leaves the index fields alone
constexpr std::uint32_t CURVE_Y_FROM_ZERO = 0x2;    // the curve's y ranges start at 0

class CCurve {
public:
    CCurve();
    // A copy is a new curve (band height 6) given every other member of the source.
    CCurve(const CCurve& other);
    // Relocation (a growing curve vector): the curve itself, its band height included.
    CCurve(CCurve&& other) noexcept;
    // Copies every member but m_nBandHeight, which the target keeps.
    CCurve& operator=(const CCurve& other);
    // As the copy, taking the source's storage.
    CCurve& operator=(CCurve&& other) noexcept;
    virtual ~CCurve();

    // Look and options back to their defaults; points, limits, rectangle, unit text,
    // threshold and file name stay.
    void SetDefaults();

    // ---- Points ----
    // The shown list: m_Filtered when a Y shift, a filter type or a window above 1 is set,
    // else m_Points.
    const std::vector<CURVE_POINT>& GetPoints() const;
    std::vector<CURVE_POINT>& GetPoints();
    // Rebuilds m_Filtered from m_Points with the curve's filter, then applies the Y shift.
    void ApplyFilter();
    // The FFT low-pass of filter type 4 over the curve's raw points into its filtered list;
    // the library must have been loaded (LoadFftLibrary). Always true; without the library,
    // with fewer than 2 points or when FFTW cannot allocate or plan, nothing changes.
    static bool FftLowPass(CCurve& curve, int percent);
    void ClearPoints();
    // Key 0 sorts by x, any other key by y; ascending non-zero ascending. Returns 0. The
    // order of equal keys is not kept; NaN values sort after every number.
    int SortPoints(int key, int ascending);
    bool GetShownPointAt(int n, CURVE_POINT& point) const;
    // True when the shown list's x never falls and holds no NaN, so that a point can be found
    // by x with a binary search. Known for free after a rebuild; otherwise one pass.
    bool ShownSortedByX() const;
    bool GetScreenPoint(int n, POINT& point) const;
    // The colour entry of a raw index, or -1 for a negative index or one beyond the list.
    std::int32_t GetPointColour(int rawIndex) const;
    QString GetFileName() const { return m_strFileName; }

    // ---- Ranges (points with index -3 and non-finite coordinates do not count) ----
    bool GetXRange(double& min, double& max);
    bool GetDataRange(double& xMin, double& xMax, double& yMin, double& yMax);
    // Only points with from <= x <= to, or all points when from equals to.
    bool GetYRange(double& min, double& max, double from, double to);

    // ---- Limits, rectangle and mapping ----
    void SetLimits(const GRAPH_LIMITS& limits);
    void SetXRange(double a, double b);
    void SetYRange(double a, double b);
    void SetRect(const RECT& rect);
    // Axis 0 X, 1 Y, 2 both.
    void FitLimits(int axis);
    // ApplyFilter, then one screen point per shown point that is not excluded, its pixels
    // saturated at the int32 range; a point whose pixel is NaN gets none.
    void RebuildScreenPoints();
    // Linear pixel of a value, truncated toward zero and saturated at the int32 range; a NaN
    // result (0 / 0 on a zero span) gives the left edge (X) or the bottom edge (Y).
    int XToPixel(double x) const;
    int YToPixel(double y) const;
    // Pixel of a point with the curve's linear, logarithmic and mirrored mappings. A
    // logarithmic coordinate with a lower limit <= 0 leaves that output as it was.
    void ValueToPixel(const CURVE_POINT& point, double& px, double& py) const;
    // The inverse of ValueToPixel plus the Y shift. False when the rectangle has no width
    // (nothing written) or no height (x written).
    bool PixelToValue(const POINT& pixel, double& x, double& y) const;
    // A y below -100000 becomes top - 1, above 100000 bottom + 1.
    void ClampPixelY(POINT& pixel) const;

    // ---- Files ----
    // Reads m_strFileName: floor(length / 16) records {double x, double y} little-endian, a
    // trailing partial record ignored, then ApplyFilter. False when the name is empty or the
    // file cannot be read (the curve is then left without points).
    bool LoadPointsFile();
    // Writes the raw points to the path and keeps them there only (ClearPoints); with no
    // points the file is created empty. False when the file cannot be written whole
    // (ReplaceKeptFile: an older file of that name stays); then the points and the file name
    // stay as they were.
    bool SavePointsFile(const QString& path);

    // ---- Clipboard forms ----
    // The clipboard text and the "DropCurve" data of the curve, loading a file-backed curve's
    // points for the time of the call. False when the curve has no points.
    bool BuildClipboardData(QString& text, QByteArray& dropData);
    // Both forms in one clipboard or drag object: the text as text/plain, the curve under
    // the "DropCurve" format (g_cfDropCurve). Null when the curve has no points.
    std::unique_ptr<QMimeData> CreateMimeData();
    // "x<TAB>y\r\n" per point; numbers follow the C library's locale.
    static QString PointsToClipboardText(const std::vector<CURVE_POINT>& points);
    // The curve itself, self-contained: its look, options, raw points and per-point data. A
    // file-backed curve must have its points loaded; the file name does not travel.
    QByteArray SaveDropData() const;
    // Reads SaveDropData's form into curve (operator= rules: m_nBandHeight and m_pGraph
    // stay). False, curve untouched, on any other or damaged data.
    static bool LoadDropData(const QByteArray& data, CCurve& curve);

    // ---- Drawing and hit test (CurveDraw.cpp) ----
    // Paints the visible curve clipped to m_rcPlot: one segment per pixel column where many
    // points share it, per-point colours by the point-colour mode of the default preferences,
    // point markers inside the plot only; bar mode paints bars or bands instead.
    void Draw(ChartCanvas& dc);
    // Draw for the exported picture: pen width w (4 at most when the curve's own width is not
    // 0), black with black set; the curve's pen is put back afterwards.
    void DrawScaled(ChartCanvas& dc, double penWidth, double markerSize, bool black);
    // One line; a segment with an end outside the plot is clipped in double precision to the
    // plot (one pixel wider), so its slope inside the plot stays right. Nothing when the
    // segment misses the plot. A printer takes DrawPrinterSegment instead.
    void DrawSegment(ChartCanvas& dc, int x1, int y1, int x2, int y2);
    // The printer's cut of a segment with an end outside the plot: the part inside the plot
    // itself; a vertical (or steeper than 10000) segment beside the plot is dropped and its
    // rows limited to one pixel beyond the top and bottom; a cut that shrinks to a point or
    // runs along an edge of the plot is not drawn.
    void DrawPrinterSegment(ChartCanvas& dc, int x1, int y1, int x2, int y2);
    // The pen for a point of its own colour, by the point-colour mode: 0 (or a printer)
    // nothing; 1 the curve colour one pixel wider when the colour differs from the curve's;
    // any other the point's colour. currentColour becomes colour.
    void SelectPointPen(ChartCanvas& dc, COLORREF colour, COLORREF& currentColour);
    void DrawBars(ChartCanvas& dc);
    void DrawBands(ChartCanvas& dc);
    // The shownIndex of the screen point under p, or -1; onPoint (optional) 1 when p is within
    // 10 pixels of that point. Works on reversed X axes (each segment's min and max x).
    int HitTest(const POINT& p, BYTE* onPoint = nullptr) const;

    // A process-unique id of this curve: a copy is a new curve with a new id; a move (the
    // curve vector growing, an erase shifting curves down) carries the id with the curve.
    // Whatever must find a curve again across calls keeps this id, never a pointer.
    std::uint64_t Serial() const { return m_nSerial; }

    // ---- Members (hosts write them directly) ----
    RECT m_rcPlot;
    LOGPEN m_Pen;
    BYTE m_bVisible = 1;
    QString m_strName;
    QString m_strUnit;
    QString m_strComment;
    CGraph* m_pGraph = nullptr;   // owner, not owned
    BYTE m_bOwnLimits = 0;
    std::int32_t m_nFilterType = 0;
    std::int32_t m_nFilterWindow = 1;
    double m_dFilterThreshold = 0;
    std::vector<CURVE_POINT> m_Points;
    CurveScreenPoints m_ScreenPoints{this};
    std::vector<std::int32_t> m_PointColours;
    std::vector<double> m_BarHeights;
    std::vector<CURVE_BAND> m_Bands;
    GRAPH_LIMITS m_Limits{1, 9, 1, 9};
    BYTE m_bDrawPoints = 0;
    BYTE m_bDrawLines = 1;
    BYTE m_bModified = 0;
    std::vector<CURVE_POINT> m_Filtered;
    QString m_strFileName;
    std::int32_t m_nBandHeight = 6;
    BYTE m_bBars = 0;
    BYTE m_bBands = 0;
    BYTE m_bLocked = 0;
    BYTE m_bReversedX = 0;
    BYTE m_bLogY = 0;
    BYTE m_bLogX = 0;
    BYTE m_bDraggablePoints = 0;
    std::int32_t m_nPointType = 0;
    double m_dFixedYSpan = 0;
    double m_dFixedXSpan = 0;
    double m_dYShift = 0;
    std::int32_t m_nYAxis = 0;
    std::uint32_t m_nFlags = 0;

private:
    // XToPixel and YToPixel kept near the plot, for the bars' and bands' pixel arithmetic.
    int BarColumn(double x) const;
    int BarRow(double y) const;
    struct MapResult {
        std::size_t count;
        bool sorted;
    };
    static bool MapSortedColumns(std::vector<CURVE_POINT>& shown, CurveScreenPoints& screen);
    template <bool Number>
    static MapResult MapShownPoints(std::vector<CURVE_POINT>& shown, CurveScreenPoints& screen);
    std::uint64_t m_nSerial = 0;
    void ApplyYShift();
    bool ShowsFiltered() const;
    // The shown list, filled from the raw points when it is the (empty) filtered list.
    const std::vector<CURVE_POINT>& ShownForRange();
};

// One point marker of a type (0 to 10; above 10 as 8) at p with the marker size s (3 on the
// screen). Filled shapes take the pen's colour.
void DrawPointMarker(ChartCanvas& dc, const POINT& p, int type, const LOGPEN& pen, int size = 3);
// The point-colour mode ("Graph"/"ConstantIntervalType" of the default preferences).
int PointColourMode();

// Shortens a point vector to n or lengthens it with {0, 0, -2} points.
void ResizePoints(std::vector<CURVE_POINT>& points, std::size_t n);
// True when x < left, x > right, y < top or y > bottom (the edges count as inside).
bool PtOutsideRect(const RECT& rect, int x, int y);
// Makes a Y range touch 0: y0 > 0 gives {0, (y0 + dy) * 1.1}; a range wholly below 0 gets
// dy = -y0; a range across 0 or starting at 0 stays.
void ExtendLimitsToZero(GRAPH_LIMITS& limits);
