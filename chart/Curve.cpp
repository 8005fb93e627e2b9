/*
 * Keeps a curve's raw points and derives from them what a chart draws. ApplyFilter turns m_Points
 * into m_Filtered when a filter or shift is set, and RebuildScreenPoints maps the list that
 * GetPoints shows to pixels and to a shortened drawing path. CurveScreenPoints works out single
 * screen points on demand from the stored map, until Keep freezes them. Code that changes points,
 * limits or flags directly has to call RebuildScreenPoints afterwards, as the range and rectangle
 * setters do. Points also travel to a plain point file, to clipboard text and to a versioned
 * binary form.
 */
#include "chart/Curve.h"

#include "chart/FftLibrary.h"
#include "chart/LeastSquares.h"
#include "framework/core/AppServices.h"
#include "framework/core/KeptFile.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Points marked as excluded and points with a NaN or infinite coordinate take no part in the
// ranges.
bool Counts(const CURVE_POINT& p)
{
    return p.index != CURVE_POINT_EXCLUDED && std::isfinite(p.x) && std::isfinite(p.y);
}

QString FormatC(const char* format, double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return QString::fromLatin1(buffer);
}

QString FormatC(const char* format, int digits, double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, digits, value);
    return QString::fromLatin1(buffer);
}

double ReadBack(const QString& text)
{
    // strtod and snprintf follow the same C locale, so a text made by FormatC is read back with
    // the decimal sign it was written with.
    return std::strtod(text.toLatin1().constData(), nullptr);
}

QString YText(double y)
{
    // Five decimals if they read back exactly: 0.5 gives 0.50000. A small value that would print
    // as zero uses %g, so 1e-7 gives 1e-07. Anything else gets ten decimals, as 0.1234567 gives
    // 0.1234567000, and may still be rounded.
    QString text = FormatC("%.5f", y);
    const double back = ReadBack(text);
    if (y != 0 && back == 0)
        return FormatC("%g", y);
    if (back != y)
        return FormatC("%.10f", y);
    return text;
}

// Five decimals as a rule; more where five would not read back as the same number, so that
// distinct date-time values (seconds since 1970 with fractions) stay distinct.
QString XText(double x)
{
    QString text = FormatC("%.5f", x);
    const double back = ReadBack(text);
    // A value that five decimals would turn into zero is written in exponent form, with 17
    // significant digits when the short form does not read back as the same number.
    if (x != 0 && back == 0) {
        text = FormatC("%g", x);
        if (ReadBack(text) != x)
            text = FormatC("%.17g", x);
        return text;
    }
    // NaN never equals itself, so without the second test it would run through all digits below.
    if (back == x || !std::isfinite(x))
        return text;
    // Decimals are added until the text reads back exactly: 1700000000.123456 fails with five and
    // is done with six.
    for (int digits = 6; digits <= 30; ++digits) {
        text = FormatC("%.*f", digits, x);
        if (ReadBack(text) == x)
            break;
    }
    return text;
}

}   // namespace

QString FilterTypeText(std::int32_t type)
{
    switch (type) {
    case FILTER_BASIC: return QStringLiteral("Базовый");
    case FILTER_MOVING_AVERAGE: return QStringLiteral("Скользящее среднее");
    case FILTER_OUTLIERS: return QStringLiteral("Фильтр выбросов");
    case FILTER_COMBINED: return QStringLiteral("Комбинированный");
    case FILTER_FFT: return QStringLiteral("FFT_Filter");
    case FILTER_LINEAR_OUTLIERS: return QStringLiteral("Линейный фильтр выбросов");
    default: return QString();
    }
}

// ---- Construction and copy ----

namespace {

std::uint64_t NextCurveSerial()
{
    // Counting starts at 1, so 0 is never the serial of a curve.
    static std::uint64_t s_next = 0;   // the user-interface thread only
    return ++s_next;
}

}   // namespace

CCurve::CCurve() : m_nSerial(NextCurveSerial())
{
    SetDefaults();
}

// A copy is a curve of its own with a new serial, so markers on the source do not match it. The
// defaults come first because the assignment leaves the band height alone.
CCurve::CCurve(const CCurve& other) : m_nSerial(NextCurveSerial())
{
    SetDefaults();
    *this = other;
}

// The assignment swaps the serials, so the new object takes over the identity of the old one along
// with its data. Markers keep matching when a vector of curves grows.
CCurve::CCurve(CCurve&& other) noexcept : m_nSerial(NextCurveSerial())
{
    SetDefaults();
    *this = std::move(other);
    // The assignment keeps the target's band height, which here is just the default, so the
    // source's value is taken over separately.
    m_nBandHeight = other.m_nBandHeight;
}

CCurve& CCurve::operator=(CCurve&& other) noexcept
{
    if (this == &other)
        return *this;
    const std::int32_t bandHeight = m_nBandHeight;
    std::swap(m_nSerial, other.m_nSerial);
    m_strName.swap(other.m_strName);
    m_strUnit.swap(other.m_strUnit);
    m_strComment.swap(other.m_strComment);
    m_strFileName.swap(other.m_strFileName);
    m_Points.swap(other.m_Points);
    m_ScreenPoints.swap(other.m_ScreenPoints);
    m_PointColours.swap(other.m_PointColours);
    m_BarHeights.swap(other.m_BarHeights);
    m_Bands.swap(other.m_Bands);
    m_Filtered.swap(other.m_Filtered);
    // The source is left with this curve's old storage; the plain values are copied.
    m_rcPlot = other.m_rcPlot;
    m_Pen = other.m_Pen;
    m_bVisible = other.m_bVisible;
    m_pGraph = other.m_pGraph;
    m_bOwnLimits = other.m_bOwnLimits;
    m_nFilterType = other.m_nFilterType;
    m_nFilterWindow = other.m_nFilterWindow;
    m_dFilterThreshold = other.m_dFilterThreshold;
    m_Limits = other.m_Limits;
    m_bDrawPoints = other.m_bDrawPoints;
    m_bDrawLines = other.m_bDrawLines;
    m_bModified = other.m_bModified;
    m_bBars = other.m_bBars;
    m_bBands = other.m_bBands;
    m_bLocked = other.m_bLocked;
    m_bReversedX = other.m_bReversedX;
    m_bLogY = other.m_bLogY;
    m_bLogX = other.m_bLogX;
    m_bDraggablePoints = other.m_bDraggablePoints;
    m_nPointType = other.m_nPointType;
    m_dFixedYSpan = other.m_dFixedYSpan;
    m_dFixedXSpan = other.m_dFixedXSpan;
    m_dYShift = other.m_dYShift;
    m_nYAxis = other.m_nYAxis;
    m_nFlags = other.m_nFlags;
    m_nBandHeight = bandHeight;
    return *this;
}

CCurve& CCurve::operator=(const CCurve& other)
{
    if (this == &other)
        return *this;
    // Fields are copied one by one, and one missing from this list would silently keep its old
    // value. The serial is left out on purpose of identity: the target stays the same curve for
    // its markers. A new field belongs here and in the move assignment.
    m_rcPlot = other.m_rcPlot;
    m_Pen = other.m_Pen;
    m_bVisible = other.m_bVisible;
    m_strName = other.m_strName;
    m_strUnit = other.m_strUnit;
    m_strComment = other.m_strComment;
    m_pGraph = other.m_pGraph;
    m_bOwnLimits = other.m_bOwnLimits;
    m_nFilterType = other.m_nFilterType;
    m_nFilterWindow = other.m_nFilterWindow;
    m_dFilterThreshold = other.m_dFilterThreshold;
    m_Points = other.m_Points;
    m_ScreenPoints = other.m_ScreenPoints;
    m_PointColours = other.m_PointColours;
    m_BarHeights = other.m_BarHeights;
    m_Bands = other.m_Bands;
    m_Limits = other.m_Limits;
    m_bDrawPoints = other.m_bDrawPoints;
    m_bDrawLines = other.m_bDrawLines;
    m_bModified = other.m_bModified;
    m_Filtered = other.m_Filtered;
    m_strFileName = other.m_strFileName;
    // m_nBandHeight: the target keeps its own.
    m_bBars = other.m_bBars;
    m_bBands = other.m_bBands;
    m_bLocked = other.m_bLocked;
    m_bReversedX = other.m_bReversedX;
    m_bLogY = other.m_bLogY;
    m_bLogX = other.m_bLogX;
    m_bDraggablePoints = other.m_bDraggablePoints;
    m_nPointType = other.m_nPointType;
    m_dFixedYSpan = other.m_dFixedYSpan;
    m_dFixedXSpan = other.m_dFixedXSpan;
    m_dYShift = other.m_dYShift;
    m_nYAxis = other.m_nYAxis;
    m_nFlags = other.m_nFlags;
    return *this;
}

CCurve::~CCurve() = default;

void CCurve::SetDefaults()
{
    m_bVisible = 1;
    m_bOwnLimits = 0;
    m_nFilterType = FILTER_BASIC;
    m_nFilterWindow = 1;
    m_pGraph = nullptr;
    m_strComment.clear();
    m_strName = QStringLiteral("Curve");
    m_bDrawPoints = 0;
    m_bDrawLines = 1;
    m_bModified = 0;
    m_Pen.lopnStyle = PS_SOLID;
    m_Pen.lopnWidth = POINT{1, 1};
    m_Pen.lopnColor = 0xFF0000;
    m_dFixedXSpan = 0;
    m_dFixedYSpan = 0;
    m_dYShift = 0;
    m_bBars = 0;
    m_bBands = 0;
    m_bLocked = 0;
    m_bReversedX = 0;
    m_bLogY = 0;
    m_bLogX = 0;
    m_bDraggablePoints = 0;
    m_nYAxis = 0;
    m_nFlags = 0;
    m_nBandHeight = 6;
}

// ---- Points ----

bool CCurve::ShowsFiltered() const
{
    // Any one of a Y shift, a type other than FILTER_BASIC or a window above 1 switches to the
    // derived list. The first step of ApplyFilter tests the exact opposite; if the two disagreed,
    // GetPoints could show a list that was just cleared.
    return m_dYShift != 0 || m_nFilterType != FILTER_BASIC || m_nFilterWindow > 1;
}

const std::vector<CURVE_POINT>& CCurve::GetPoints() const
{
    return ShowsFiltered() ? m_Filtered : m_Points;
}

std::vector<CURVE_POINT>& CCurve::GetPoints()
{
    return ShowsFiltered() ? m_Filtered : m_Points;
}

// Builds the shown list in steps that each look at the filter type. FILTER_COMBINED passes through
// outlier removal and then averaging, FILTER_LINEAR_OUTLIERS through outlier removal and then the
// line test, and the Y shift comes last for all. An unusable m_nFilterWindow is corrected in the
// member itself, so callers may find it changed. The screen points are not rebuilt here.
void CCurve::ApplyFilter()
{
    m_ScreenPoints.m_sortedData = nullptr;   // the shown list is derived anew
    const bool keepIndexes = (m_nFlags & CURVE_KEEP_INDEXES) != 0;
    const std::size_t n = m_Points.size();

    // 1. Nothing to derive: the raw list is shown.
    if (m_dYShift == 0 && m_nFilterType == FILTER_BASIC && m_nFilterWindow < 2) {
        m_Filtered.clear();
        // The number is compared before it is written, so a list already in order is only read.
        if (!keepIndexes)
            for (std::size_t i = 0; i < n; ++i)
                if (m_Points[i].index != std::int32_t(i))
                    m_Points[i].index = std::int32_t(i);
        return;
    }

    // 2. A numbered copy.
    m_Filtered = m_Points;
    if (!keepIndexes)
        for (std::size_t i = 0; i < n; ++i)
            m_Filtered[i].index = std::int32_t(i);

    // Unless indexes are kept, the copy is numbered by its place in the raw list, not in the shown
    // one. That number leads from a thinned or filtered point back to its raw point.
    auto copyRaw = [&](std::size_t to, std::size_t from) {
        m_Filtered[to] = m_Points[from];
        if (!keepIndexes)
            m_Filtered[to].index = std::int32_t(from);
    };

    // 3. Thinning.
    if (m_nFilterType == FILTER_BASIC && m_nFilterWindow != 1) {
        // A window below 1 gets here only together with a Y shift, since the first step has
        // returned otherwise. It becomes 1, which keeps every point and avoids a division by zero.
        if (m_nFilterWindow < 1)
            m_nFilterWindow = 1;
        const std::size_t w = std::size_t(m_nFilterWindow);
        // Only whole groups count: 10 points with a window of 3 give m = 3 and keep raw points 0,
        // 3 and 6. Fewer points than the window leave the list empty.
        const std::size_t m = n / w;
        m_Filtered.resize(m);
        for (std::size_t k = 0; k < m; ++k)
            copyRaw(k, k * w);
    }

    const double threshold = m_dFilterThreshold;

    // 4. Outlier removal on the raw points. The kept points are written in place: the
    //    write position never passes the read position.
    if ((m_nFilterType == FILTER_OUTLIERS || m_nFilterType == FILTER_COMBINED
         || m_nFilterType == FILTER_LINEAR_OUTLIERS)
        && m_Filtered.size() > 2) {
        // A negative window is used by its size. The lowest 32-bit number has no positive
        // counterpart, so it becomes the highest one.
        if (m_nFilterWindow < 0)
            m_nFilterWindow = m_nFilterWindow == std::numeric_limits<std::int32_t>::min()
                ? std::numeric_limits<std::int32_t>::max() : -m_nFilterWindow;
        const std::size_t w = std::size_t(m_nFilterWindow);
        std::size_t kept = 0;
        copyRaw(0, 0);
        // With a window of 0 each point is compared with the last kept one and there is no
        // look-ahead. A lasting jump is then never accepted: 1, 1, 9, 9 with a threshold of 2
        // keeps the two ones.
        if (w == 0) {
            double reference = m_Points[0].y;
            for (std::size_t i = 1; i < n; ++i)
                if (std::fabs(m_Points[i].y - reference) <= threshold) {
                    copyRaw(++kept, i);
                    reference = m_Points[i].y;
                }
        } else {
            std::size_t i = 1;
            while (i < n) {
                // Each branch below continues just after the point it kept, so point i - 1 is the
                // last kept point.
                const double reference = m_Points[i - 1].y;
                if (std::fabs(m_Points[i].y - reference) <= threshold) {
                    copyRaw(++kept, i);
                    ++i;
                    continue;
                }
                // Looks for a return to the old level within the window. For 1, 1, 9, 1, 1 with
                // threshold 2 and window 3, the jump is at i = 2 and j stops at 3: the 9 is
                // dropped, point 3 is kept and the scan goes on at 4.
                std::size_t j = i + 1;
                while (j < n && j - i < w && std::fabs(m_Points[j].y - reference) > threshold)
                    ++j;
                if (j < n && j - i < w) {   // points i .. j-1 were outliers
                    copyRaw(++kept, j);
                    i = j + 1;
                } else if (j >= n) {        // the look-ahead ran past the end
                    // The values did not come back before the data ended, so everything from i on
                    // is dropped. A jump at the very last point always ends here.
                    break;
                } else {                    // a lasting jump: a level change
                    // For 1, 9, 9, 9, 9 with window 2, j reaches 3 without a return. Point 1 is
                    // kept and its 9 becomes the reference for what follows.
                    copyRaw(++kept, i);
                    ++i;
                }
            }
        }
        // kept is the place of the last point written, not a count, hence the 1.
        m_Filtered.resize(kept + 1);
    }

    // 5. The straight-line test against the neighbours of a suspect run.
    if (m_nFilterType == FILTER_LINEAR_OUTLIERS && m_Filtered.size() > 2) {
        if (m_nFilterWindow < 2)
            m_nFilterWindow = 1;
        const std::size_t w = std::size_t(m_nFilterWindow);
        const std::size_t count = m_Filtered.size();
        bool anyExcluded = false;
        for (std::size_t i = 1; i < count; ++i) {
            // Written with a negation so that a NaN difference counts as no jump.
            if (!(std::fabs(m_Filtered[i].y - m_Filtered[i - 1].y) > threshold))
                continue;
            // The suspect run is i to e - 1. Up to two points on each side of it give the line:
            // for i = 5 and w = 3 the run is 5 to 7 and the neighbours are 3, 4, 8 and 9. Without
            // a point after the run there is nothing to compare with, and the scan ends.
            const std::size_t e = i + w;
            if (e >= count)
                break;
            std::vector<double> xs;
            std::vector<double> ys;
            const std::size_t first = i >= 2 ? i - 2 : 0;
            const std::size_t last = std::min(e + 1, count - 1);
            for (std::size_t m = first; m <= last; ++m)
                if (m < i || m >= e) {
                    xs.push_back(m_Filtered[m].x);
                    ys.push_back(m_Filtered[m].y);
                }
            // Two points always lie on a line and say nothing about the run, so at least three
            // neighbours are needed.
            if (xs.size() <= 2)
                continue;
            // Fitted in x shifted to the first neighbour: at x near 1.7e9 the normal
            // equations on raw x are singular.
            const PolyTrend line = PolyFitTrend(xs, ys, 2);
            if (!line.valid)
                continue;
            // Points off the line are only marked here. They keep their values and still serve as
            // neighbours for later runs; erasing them at once would shift the indexes of the loop.
            for (std::size_t k = i; k < e; ++k)
                if (std::fabs(m_Filtered[k].y - line.Eval(m_Filtered[k].x)) > threshold) {
                    m_Filtered[k].index = CURVE_POINT_EXCLUDED;
                    anyExcluded = true;
                }
        }
        if (anyExcluded)
            m_Filtered.erase(std::remove_if(m_Filtered.begin(), m_Filtered.end(),
                                            [](const CURVE_POINT& p) {
                                                return p.index == CURVE_POINT_EXCLUDED;
                                            }),
                             m_Filtered.end());
    }

    // 6. Moving average over 2h + 1 points, divided by the number of points summed. A
    //    window below 2 (0 included) averages nothing.
    if ((m_nFilterType == FILTER_MOVING_AVERAGE || m_nFilterType == FILTER_COMBINED)
        && m_nFilterWindow >= 2 && std::size_t(m_nFilterWindow) < m_Filtered.size()) {
        // The averages are written into m_Filtered while neighbours are still being read, so the
        // sums need an untouched copy.
        const std::vector<CURVE_POINT> source = m_nFilterType == FILTER_MOVING_AVERAGE ? m_Points : m_Filtered;
        const std::size_t m = std::min(source.size(), m_Filtered.size());
        // The window is made odd: 4 and 5 both give h = 2 and an average over 5 points. The first
        // and last h points lack a full window and keep their own values.
        const std::size_t h = std::size_t(m_nFilterWindow) / 2;
        const double divisor = double(2 * h + 1);
        for (std::size_t c = h; c + h < m; ++c) {
            double sum = 0;
            for (std::size_t k = c - h; k <= c + h; ++k)
                sum += source[k].y;
            m_Filtered[c].y = sum / divisor;
            if (!keepIndexes)
                m_Filtered[c].index = std::int32_t(c);
        }
    }

    // 7. FFT low-pass.
    if (m_nFilterType == FILTER_FFT) {
        // The destructor releases the library at the end of this block, also when FftLowPass
        // leaves by an exception.
        struct Release {
            ~Release() { ReleaseFftLibrary(); }
        };
        LoadFftLibrary();
        Release release;
        FftLowPass(*this, m_nFilterWindow);
    }

    ApplyYShift();
}

void CCurve::ApplyYShift()
{
    if (m_dYShift == 0)
        return;
    // Only the derived list is shifted, the raw points keep their values. PixelToValue adds the
    // shift back.
    for (CURVE_POINT& p : m_Filtered)
        p.y -= m_dYShift;
}

// Bar heights and bands stay, and so do the limits and the file name.
void CCurve::ClearPoints()
{
    m_Points.clear();
    m_Filtered.clear();
    m_ScreenPoints.clear();
    m_PointColours.clear();
}

// Sorts the raw list alone; the shown list and the screen points follow with the next
// RebuildScreenPoints. Key 0 sorts by x, any other by y. Equal keys may change their order, as
// std::sort is not stable. The result is 0 in every case.
int CCurve::SortPoints(int key, int ascending)
{
    if (m_Points.empty())
        return 0;
    // NaN sorts after every number, so the comparison stays a strict weak order.
    auto less = [](double a, double b) {
        if (std::isnan(a))
            return false;
        if (std::isnan(b))
            return true;
        return a < b;
    };
    const bool byX = key == 0;
    if (ascending)
        std::sort(m_Points.begin(), m_Points.end(), [&](const CURVE_POINT& a, const CURVE_POINT& b) {
            return byX ? less(a.x, b.x) : less(a.y, b.y);
        });
    else
        std::sort(m_Points.begin(), m_Points.end(), [&](const CURVE_POINT& a, const CURVE_POINT& b) {
            // Swapping the arguments reverses the whole order, so in a descending sort the NaN
            // values come first.
            return byX ? less(b.x, a.x) : less(b.y, a.y);
        });
    return 0;
}

bool CCurve::GetShownPointAt(int n, CURVE_POINT& point) const
{
    // On false the caller's point is left as it was.
    if (n < 0 || std::size_t(n) >= m_ScreenPoints.size())
        return false;
    const std::vector<CURVE_POINT>& shown = GetPoints();
    const std::int32_t index = m_ScreenPoints[std::size_t(n)].shownIndex;
    // The shown list may have become shorter since the screen points were built, so the stored
    // index is checked against it again.
    if (index < 0 || std::size_t(index) >= shown.size())
        return false;
    point = shown[std::size_t(index)];
    return true;
}

bool CCurve::GetScreenPoint(int n, POINT& point) const
{
    if (n < 0 || std::size_t(n) >= m_ScreenPoints.size())
        return false;
    const CURVE_SCREEN_POINT sp = m_ScreenPoints[std::size_t(n)];
    point = POINT{sp.x, sp.y};
    return true;
}

std::int32_t CCurve::GetPointColour(int rawIndex) const
{
    // The index is that of the raw point. A result of -1 means that no colour is stored for it.
    if (rawIndex < 0 || std::size_t(rawIndex) >= m_PointColours.size())
        return -1;
    return m_PointColours[std::size_t(rawIndex)];
}

void ResizePoints(std::vector<CURVE_POINT>& points, std::size_t n)
{
    points.resize(n, CURVE_POINT{});
}

// ---- Ranges ----

const std::vector<CURVE_POINT>& CCurve::ShownForRange()
{
    // The derived list is empty before the first ApplyFilter, or when thinning left nothing. The
    // raw points then stand in for it, unfiltered and unshifted, and remain there until the next
    // ApplyFilter.
    if (ShowsFiltered() && m_Filtered.empty())
        m_Filtered = m_Points;
    return GetPoints();
}

bool CCurve::GetXRange(double& min, double& max)
{
    bool any = false;
    for (const CURVE_POINT& p : ShownForRange()) {
        if (!Counts(p))
            continue;
        if (!any) {
            // The first counting point sets both ends, so no starting value is needed. When no
            // point counts, min and max are not written and the result is false.
            min = max = p.x;
            any = true;
        } else {
            min = std::min(min, p.x);
            max = std::max(max, p.x);
        }
    }
    return any;
}

bool CCurve::GetDataRange(double& xMin, double& xMax, double& yMin, double& yMax)
{
    // A curve saved to a point file has its points dropped from memory. They are read back here
    // and stay loaded.
    if (m_Points.empty() && !m_strFileName.isEmpty())
        LoadPointsFile();
    bool any = false;
    for (const CURVE_POINT& p : ShownForRange()) {
        if (!Counts(p))
            continue;
        if (!any) {
            xMin = xMax = p.x;
            yMin = yMax = p.y;
            any = true;
        } else {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
            yMin = std::min(yMin, p.y);
            yMax = std::max(yMax, p.y);
        }
    }
    if (any && (m_nFlags & CURVE_Y_FROM_ZERO))
        yMin = 0;
    return any;
}

bool CCurve::GetYRange(double& min, double& max, double from, double to)
{
    // Equal ends stand for no restriction at all, which is how FitLimits asks with 0 and 0. A
    // single x can therefore not be selected.
    const bool all = from == to;
    bool any = false;
    for (const CURVE_POINT& p : ShownForRange()) {
        if (!Counts(p) || (!all && (p.x < from || p.x > to)))
            continue;
        if (!any) {
            min = max = p.y;
            any = true;
        } else {
            min = std::min(min, p.y);
            max = std::max(max, p.y);
        }
    }
    if (any && (m_nFlags & CURVE_Y_FROM_ZERO))
        min = 0;
    return any;
}

// ---- Limits, rectangle and mapping ----

void CCurve::SetLimits(const GRAPH_LIMITS& limits)
{
    m_Limits = limits;
    RebuildScreenPoints();
}

void CCurve::SetXRange(double a, double b)
{
    // A range is stored as a start and a signed span: the ends 10 and 4 give x0 = 10 and dx = -6.
    m_Limits.x0 = a;
    m_Limits.dx = b - a;
    RebuildScreenPoints();
}

void CCurve::SetYRange(double a, double b)
{
    m_Limits.y0 = a;
    m_Limits.dy = b - a;
    RebuildScreenPoints();
}

void CCurve::SetRect(const RECT& rect)
{
    m_rcPlot = rect;
    RebuildScreenPoints();
}

// Axis 0 fits X, 1 fits Y and 2 fits both to the shown points.
void CCurve::FitLimits(int axis)
{
    double min = 0;
    double max = 0;
    if (axis == 0 || axis == 2) {
        // Without a usable X range the whole call ends, also for both axes, and nothing is
        // rebuilt. A span of zero is refused because the mapping divides by it.
        if (!GetXRange(min, max) || min == max)
            return;
        // A fixed span is laid around the middle of the data: for values from 10 to 20 and a span
        // of 4 the limits start at 13 and end at 17.
        if (m_dFixedXSpan != 0) {
            m_Limits.x0 = (min + max) / 2 - m_dFixedXSpan / 2;
            m_Limits.dx = m_dFixedXSpan;
        } else {
            m_Limits.x0 = min;
            m_Limits.dx = max - min;
        }
    }
    if (axis == 1 || axis == 2) {
        if (GetYRange(min, max, 0, 0) && min != max) {
            if (m_dFixedYSpan != 0) {
                m_Limits.y0 = (min + max) / 2 - m_dFixedYSpan / 2;
                m_Limits.dy = m_dFixedYSpan;
            } else {
                m_Limits.y0 = min;
                m_Limits.dy = max - min;
            }
        }
    }
    RebuildScreenPoints();
}

namespace {

// The first index after i whose x is at least end, for points sorted by x of which i + 1
// lies below end; n when there is none. The points of the last column (guess of them) are
// a good first probe for the next. On unsorted points the answer is some index after i + 1
// whose point before lies below end, which the caller's check of the order then refuses.
std::size_t ColumnStop(const CURVE_POINT* p, std::size_t i, std::size_t n, double end, std::size_t guess)
{
    std::size_t lo = i + 1;   // p[lo].x < end throughout
    // The caller has made sure that i + 1 is below n, so hi lies beyond lo from the start.
    std::size_t hi = std::min(n, i + std::max<std::size_t>(guess, 2));
    if (hi < n && p[hi].x < end) {
        // A point or two further than the last column, or else gallop forward.
        for (int k = 0; k < 2; ++k) {
            lo = hi++;
            if (hi == n || p[hi].x >= end)
                return hi;
        }
        // The step doubles with each miss. With i = 0 and guess = 4 the probes go to 4, 5 and 6,
        // then to 14 and 30, so even a very long column takes few of them.
        std::size_t step = std::max<std::size_t>(guess, 2);
        do {
            lo = hi;
            step *= 2;
            // Compared as n - lo so that lo + step is only formed when it stays within the list.
            hi = n - lo > step ? lo + step : n;
        } while (hi < n && p[hi].x < end);
    } else {
        // Where the last column ended, or a point or two short of it.
        for (int k = 0; k < 2 && hi - 1 > lo; ++k) {
            if (p[hi - 1].x < end)
                return hi;
            --hi;
        }
    }
    // Halves the gap while p[lo] lies below end and hi is either n or a point that does not. When
    // they are neighbours, hi is the answer.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (p[mid].x < end)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// What ScanColumn finds of points i to j - 1: whether their x never falls (from previousX
// on) and no y is NaN, whether each is numbered by its place, and their lowest and highest y
// together with the low and high given.
struct ColumnScan {
    bool ok;
    bool numbered;
    double low;
    double high;
};

ColumnScan ScanColumn(const CURVE_POINT* p, std::size_t i, std::size_t j, double previousX, double low,
                      double high)
{
    std::size_t k = i;
    // An index that equals its place gives 0 under exclusive or. Combining all results with or
    // leaves 0 only if every one matched, without a branch for each point.
    std::uint32_t misnumbered = 0;
    bool ok = true;
#if defined(__SSE2__)
    // Two points a step: their x in one register, their y in another.
    __m128d lows = _mm_set1_pd(low);
    __m128d highs = _mm_set1_pd(high);
    __m128d good = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d lastX = _mm_set1_pd(previousX);
    for (; k + 1 < j; k += 2) {
        // One load fetches x and y together, which relies on y following x directly in
        // CURVE_POINT. The unaligned form is used because the points have no 16-byte alignment to
        // count on.
        const __m128d a = _mm_loadu_pd(&p[k].x);   // x, y of point k
        const __m128d b = _mm_loadu_pd(&p[k + 1].x);
        const __m128d xs = _mm_unpacklo_pd(a, b);
        const __m128d ys = _mm_unpackhi_pd(a, b);
        // Pairs each x with the one before it. In the first step both halves of lastX hold
        // previousX, so the order is also checked against the column before.
        const __m128d before = _mm_shuffle_pd(lastX, xs, 1);   // x of points k - 1 and k
        // A comparison with NaN is false in cmpge, and cmpord is false for a NaN y. Either clears
        // its half of good for the rest of the scan.
        good = _mm_and_pd(good, _mm_and_pd(_mm_cmpge_pd(xs, before), _mm_cmpord_pd(ys, ys)));
        lows = _mm_min_pd(lows, ys);
        highs = _mm_max_pd(highs, ys);
        lastX = xs;
        misnumbered |= std::uint32_t(p[k].index ^ std::int32_t(k)) | std::uint32_t(p[k + 1].index ^ std::int32_t(k + 1));
    }
    // Both halves must have stayed true. When ok is false the caller discards low and high, which
    // a NaN may have spoiled.
    ok = _mm_movemask_pd(good) == 3;
    // The upper half holds the last x read, or still the given one when there was no step.
    previousX = _mm_cvtsd_f64(_mm_unpackhi_pd(lastX, lastX));
    low = std::min(_mm_cvtsd_f64(lows), _mm_cvtsd_f64(_mm_unpackhi_pd(lows, lows)));
    high = std::max(_mm_cvtsd_f64(highs), _mm_cvtsd_f64(_mm_unpackhi_pd(highs, highs)));
#endif
    // Takes the point left over from the pairs, or all of them without SSE2. The single & keeps
    // the tests free of branches, and a.y == a.y fails only for NaN.
    for (; k < j; ++k) {
        const CURVE_POINT& a = p[k];
        ok &= (a.x >= previousX) & (a.y == a.y);
        misnumbered |= std::uint32_t(a.index ^ std::int32_t(k));
        previousX = a.x;
        low = std::min(low, a.y);
        high = std::max(high, a.y);
    }
    return ColumnScan{ok, misnumbered == 0, low, high};
}

}   // namespace

// The pass for raw points sorted by x on a linear X axis, as long recordings are: the points
// of one pixel column are found by their x against the column's end, with no mapping, and
// only their y is compared; a column's rows are those of its first, lowest, highest and last
// values (the row mapping never reverses their order). False, with the path to be built
// again, when this does not hold for some point: x falling or NaN, y NaN.
bool CCurve::MapSortedColumns(std::vector<CURVE_POINT>& shown, CurveScreenPoints& screen)
{
    const CurvePixelMap& map = screen.m_map;
    const std::size_t n = shown.size();
    if (n == 0 || !map.RisingLinearX())
        return false;
    CURVE_POINT* const p = shown.data();
    double previousX = p[0].x;
    std::int32_t column = 0;
    double first = 0;
    double low = 0;
    double high = 0;
    double last = 0;
    std::size_t inColumn = 0;
    // The number of points in the last scan, used to guess the length of the next column.
    std::size_t width = 1;
    // False when a row is NaN (an infinite value, a plot of no height, an infinite span): the
    // general pass drops such a point, which a column's rows cannot say.
    auto flush = [&]() {
        std::int32_t row = 0;
        if (!map.MapY(first, row)) [[unlikely]]
            return false;
        screen.PushPath(column, row);
        // One point gives one path entry, two give first and last, three or more give four. With a
        // positive Y span the highest value has the topmost row, so this order agrees with
        // MapShownPoints, which pushes the lowest row number first.
        if (inColumn > 2) {
            if (!map.MapY(high, row)) [[unlikely]]
                return false;
            screen.PushPath(column, row);
            if (!map.MapY(low, row)) [[unlikely]]
                return false;
            screen.PushPath(column, row);
        }
        if (inColumn > 1) {
            if (!map.MapY(last, row)) [[unlikely]]
                return false;
            screen.PushPath(column, row);
        }
        return true;
    };
    std::size_t i = 0;
    while (i < n) {
        const double x = p[i].x;
        const double y = p[i].y;
        // The negated test also refuses a NaN x. The first point is compared with itself, so a NaN
        // there is caught as well.
        if (!(x >= previousX) || y != y) [[unlikely]]
            return false;
        std::int32_t c = 0;
        if (!map.MapX(x, c)) [[unlikely]]
            return false;
        // One column may need several rounds, because ColumnEnd stops slightly short of the true
        // edge. A point that maps to the same column again carries on with its first, low and high
        // instead of opening a new one.
        if (!inColumn || c != column) {
            if (inColumn && !flush()) [[unlikely]]
                return false;
            column = c;
            first = low = high = y;
            inColumn = 0;
        }
        // Where no end can be told, this is minus infinity. No point lies below that, so the
        // points are then taken one at a time.
        const double end = map.ColumnEnd(c);
#if defined(__SSE2__)
        // The next column's points (as many as this one's), asked of memory while this column
        // is read: its first probe and its scan would otherwise wait on each line in turn.
        const char* const ahead = reinterpret_cast<const char*>(p + std::min(n, i + width));
        // Both addresses are capped at the end of the list, so they stay within the array.
        const char* const aheadEnd = reinterpret_cast<const char*>(p + std::min(n, i + 2 * width + 2));
        for (const char* line = ahead; line < aheadEnd; line += 64)
            _mm_prefetch(line, _MM_HINT_T0);
#endif
        const std::size_t j = i + 1 < n && p[i + 1].x < end ? ColumnStop(p, i, n, end, width) : i + 1;
        // Points i to j - 1: their order, their values, their numbers.
        const ColumnScan scan = ScanColumn(p, i, j, previousX, low, high);
        if (!scan.ok) [[unlikely]]
            return false;
        previousX = p[j - 1].x;
        low = scan.low;
        high = scan.high;
        // Points are written only when a number is wrong. The numbers are those the general pass
        // would give, so they may stay even if this pass gives up later.
        if (!scan.numbered)
            for (std::size_t m = i; m < j; ++m)
                p[m].index = std::int32_t(m);
        last = p[j - 1].y;
        // inColumn counts the whole column over all its rounds and width only the last round.
        inColumn += j - i;
        width = j - i;
        i = j;
    }
    // The last column has no successor that would flush it.
    return flush();
}

// One pass over the shown points: numbering (when the raw list is shown), the sort check,
// the mapping, and the path, gathering each pixel column's first, lowest, highest and last
// point as it goes.
template <bool Number>
CCurve::MapResult CCurve::MapShownPoints(std::vector<CURVE_POINT>& shown, CurveScreenPoints& screen)
{
    const CurvePixelMap& map = screen.m_map;
    const std::size_t n = shown.size();
    bool sorted = true;
    double previousX = n ? shown.front().x : 0;
    std::size_t count = 0;
    bool indexed = false;
    bool inColumn = false;
    std::int32_t columnX = 0;
    std::int32_t firstY = 0;
    std::int32_t lowY = 0;
    std::int32_t highY = 0;
    std::int32_t lastY = 0;
    std::size_t inThisColumn = 0;
    auto flush = [&]() {
        screen.PushPath(columnX, firstY);
        if (inThisColumn > 2) {
            screen.PushPath(columnX, lowY);
            screen.PushPath(columnX, highY);
        }
        if (inThisColumn > 1)
            screen.PushPath(columnX, lastY);
    };
    for (std::size_t i = 0; i < n; ++i) {
        CURVE_POINT& p = shown[i];
        // The first x is compared with itself, so a NaN anywhere makes the result false. Excluded
        // and unmappable points are included in this check.
        sorted &= previousX <= p.x;
        previousX = p.x;
        // With Number each point gets its place as index, which also means none is left marked as
        // excluded. Without it the indexes are respected and excluded points are skipped.
        if constexpr (Number) {
            if (p.index != std::int32_t(i))
                p.index = std::int32_t(i);
        } else if (p.index == CURVE_POINT_EXCLUDED) {
            continue;
        }
        std::int32_t x;
        std::int32_t y;
        // A NaN pixel (a NaN value, or a zero span) has no place on the screen.
        if (!map.Map(p, x, y)) [[unlikely]]
            continue;
        // As long as no point was skipped, screen point n is shown point n and no index list is
        // needed. If point 2 of 5 is skipped, count is 2 at i = 3: the list starts as 0, 1 and
        // then takes 3 and 4. Points missing only at the end need no list, just a smaller count.
        if (count != i || indexed) [[unlikely]] {
            // Shown indexes are kept from the first shown point that has no screen point on.
            if (!indexed) {
                indexed = true;
                screen.m_shownIndex.resize(count);
                for (std::size_t k = 0; k < count; ++k)
                    screen.m_shownIndex[k] = std::int32_t(k);
            }
            screen.m_shownIndex.push_back(std::int32_t(i));
        }
        ++count;
        if (inColumn && x == columnX) [[likely]] {
            lowY = std::min(lowY, y);
            highY = std::max(highY, y);
            lastY = y;
            ++inThisColumn;
            continue;
        }
        if (inColumn)
            flush();
        inColumn = true;
        columnX = x;
        // Rows are compared here and not values, so this works for log axes and for either
        // direction of the axis.
        firstY = lowY = highY = lastY = y;
        inThisColumn = 1;
    }
    if (inColumn)
        flush();
    return MapResult{count, sorted};
}

// Fixes the map, the path and the number of screen points for the current limits, rectangle and
// flags. Single screen points are worked out later from the list shown at that time, so a change
// of the points without a new call here would mix old and new.
void CCurve::RebuildScreenPoints()
{
    CurveScreenPoints& screen = m_ScreenPoints;
    screen.clear();
    screen.m_map = CurvePixelMap(m_Limits, m_rcPlot, m_bLogX != 0, m_bLogY != 0, m_bReversedX != 0);
    screen.m_pathPlot = m_rcPlot;

    // With nothing to filter the raw points are shown as they stand: they are numbered in the
    // same pass that maps them (ApplyFilter's first step), and then none of them is excluded.
    const bool raw = !ShowsFiltered();
    // With CURVE_KEEP_INDEXES the stored indexes must survive, and filtered points were numbered
    // by ApplyFilter, so neither is renumbered.
    const bool number = raw && (m_nFlags & CURVE_KEEP_INDEXES) == 0;
    if (raw)
        m_Filtered.clear();
    else
        ApplyFilter();
    std::vector<CURVE_POINT>& shown = raw ? m_Points : m_Filtered;

    std::size_t count = shown.size();
    bool sorted = true;
    // When the quick pass succeeds, every shown point has a screen point and the list is sorted,
    // which is what count and sorted were set to above.
    if (!number || !MapSortedColumns(shown, screen)) {
        // A refused quick pass may have pushed some columns already. The path and the side
        // counters are reset so that the general pass does not append to them.
        screen.m_path.clear();
        screen.m_side = 0;
        screen.m_sideCount = 0;
        const MapResult r = number ? MapShownPoints<true>(shown, screen) : MapShownPoints<false>(shown, screen);
        count = r.count;
        sorted = r.sorted;
    }
    screen.m_count = count;
    // The sort result is remembered together with the address and size of the list it was found
    // for.
    screen.m_sortedData = shown.data();
    screen.m_sortedSize = shown.size();
    screen.m_sorted = sorted;
}

bool CCurve::ShownSortedByX() const
{
    const std::vector<CURVE_POINT>& shown = GetPoints();
    const CurveScreenPoints& screen = m_ScreenPoints;
    // The remembered result holds for the same address and size only. Code that changes x values
    // in place has to clear m_sortedData, as ApplyFilter does, or rebuild, since the change would
    // not be noticed here.
    if (screen.m_sortedData != shown.data() || screen.m_sortedSize != shown.size()) {
        bool sorted = true;
        for (std::size_t i = 1; i < shown.size() && sorted; ++i)
            sorted = shown[i - 1].x <= shown[i].x;
        // The loop compares pairs and so says nothing about a single point that is NaN.
        if (!shown.empty() && std::isnan(shown.front().x))
            sorted = false;
        screen.m_sortedData = shown.data();
        screen.m_sortedSize = shown.size();
        screen.m_sorted = sorted;
    }
    return screen.m_sorted;
}

int CCurve::XToPixel(double x) const
{
    // Maps linearly and from left to right whatever the log and reverse flags say; ValueToPixel
    // takes them into account.
    return PixelAxis::X(m_Limits, m_rcPlot, false, false).Pixel(x);
}

int CCurve::YToPixel(double y) const
{
    return PixelAxis::Y(m_Limits, m_rcPlot, false).Pixel(y);
}

void CCurve::ValueToPixel(const CURVE_POINT& point, double& px, double& py) const
{
    CurvePixelMap(m_Limits, m_rcPlot, m_bLogX != 0, m_bLogY != 0, m_bReversedX != 0).Exact(point, px, py);
}

// ---- Pixel mapping and screen points ----

PixelAxis::PixelAxis(double v0, double dv, double origin, double length, bool log, bool reversed)
    : v0(v0),
      dv(dv),
      origin(origin),
      length(length),
      log(log),
      reversed(reversed),
      ref(reversed ? v0 + dv : v0),
      scale(reversed ? -(length / dv) : length / dv),
      // Either form is within a few units of the last place of |c| + |base| <= range + 2|base|.
      eps(1e-12 * (kFastRange + 2 * std::fabs(origin) + 1))
{
}

PixelAxis PixelAxis::X(const GRAPH_LIMITS& limits, const RECT& plot, bool log, bool reversed)
{
    // The width is formed in double, so edges far apart do not overflow an int.
    return PixelAxis(limits.x0, limits.dx, plot.left, double(plot.right) - plot.left, log, reversed);
}

PixelAxis PixelAxis::Y(const GRAPH_LIMITS& limits, const RECT& plot, bool log)
{
    // The origin is the bottom edge and the length is negative, so larger values lie higher. For a
    // plot from 0 down to 100 with y0 = 0 and dy = 10, the value 2.5 gives 0.25 * -100 + 100 = 75.
    return PixelAxis(limits.y0, limits.dy, plot.bottom, -(double(plot.bottom) - plot.top), log, false);
}

void PixelAxis::Exact(double v, double& p) const
{
    if (!log) {
        const double f = reversed ? (v0 + dv - v) / dv : (v - v0) / dv;
        // f is the fraction of the axis, 0 at the origin and 1 at the far end. Reversed, it is
        // measured from the upper limit.
        p = f * length + origin;
    } else if (v0 > 0) {
        // The fraction is taken between logarithms: with v0 = 1 and dv = 99, the value 10 lies at
        // 0.5. If v0 is not positive on a log axis, p is not written at all, so the caller has to
        // give it a value first.
        const double lo = std::log10(v0);
        const double hi = std::log10(v0 + dv);
        const double lv = std::log10(v);
        const double f = reversed ? (hi - lv) / (hi - lo) : (lv - lo) / (hi - lo);
        p = f * length + origin;
    }
}

double PixelAxis::Value(double f) const
{
    // The inverse of the fraction in Exact: with v0 = 1 and dv = 99, f = 0.5 gives 10 again.
    // Reversal is not handled here, the caller turns f round beforehand.
    if (log) {
        const double lo = std::log10(v0);
        return std::pow(10.0, f * (std::log10(v0 + dv) - lo) + lo);
    }
    return f * dv + v0;
}

CurvePixelMap::CurvePixelMap(const GRAPH_LIMITS& limits, const RECT& plot, bool logX, bool logY, bool reversedX)
    : m_x(PixelAxis::X(limits, plot, logX, reversedX)),
      m_y(PixelAxis::Y(limits, plot, logY)),
      m_invSx(1 / m_x.scale)
{
    // The quick form needs linear axes and finite factors. A span of zero makes the scale infinite
    // or NaN and so leads to the exact form.
    m_fast = !logX && !logY && std::isfinite(m_x.scale) && std::isfinite(m_y.scale) && std::isfinite(m_x.ref)
             && std::isfinite(m_y.ref);
}

double CurvePixelMap::ColumnEnd(std::int32_t c) const
{
    // Minus infinity says that no end is known, and MapSortedColumns then maps each point by
    // itself.
    if (!RisingLinearX() || c <= -PixelAxis::kFastRange || c >= PixelAxis::kFastRange)
        return -std::numeric_limits<double>::infinity();
    // The x of the next column's edge, less a margin far above the rounding of either form
    // of the mapping near it. Pixels truncate toward zero: column 0 reaches up to 1, column
    // -1 up to and including -1.
    const double edge = c >= 0 ? double(c) + 1 : double(c);
    // The linear mapping solved for x: with ref and origin 0 and 10 pixels per unit, column 4 ends
    // at pixel 5 and so at x = 0.5.
    const double x = m_x.ref + (edge - m_x.origin) * m_invSx;
    // Stopping too early merely costs the caller another round for the same column, while stopping
    // too late would put a point into the wrong one. Hence the margin is only taken off.
    const double margin =
        1e-12 * (std::fabs(x) + std::fabs(m_x.ref) + (std::fabs(edge) + std::fabs(m_x.origin)) * m_invSx);
    const double end = x - margin;
    return std::isfinite(end) ? end : -std::numeric_limits<double>::infinity();
}

CurveScreenPoints& CurveScreenPoints::operator=(const CurveScreenPoints& other)
{
    if (this == &other)
        return *this;
    // Each object belongs to one curve and reads that curve's points, so the owner is not taken
    // from the other side.
    const CCurve* owner = m_owner;
    m_count = other.m_count;
    m_map = other.m_map;
    m_shownIndex = other.m_shownIndex;
    m_kept = other.m_kept;
    m_keptMonotone = other.m_keptMonotone;
    m_path = other.m_path;
    m_pathPlot = other.m_pathPlot;
    m_side = other.m_side;
    m_sideCount = other.m_sideCount;
    // The copied points have another address, so the sort result is found anew when it is next
    // asked for.
    m_sortedData = nullptr;   // another list
    m_owner = owner;
    return *this;
}

void CurveScreenPoints::swap(CurveScreenPoints& other) noexcept
{
    // The owner is left out of the swap: each object stays with the curve that contains it, whose
    // point lists are swapped along with it.
    std::swap(m_count, other.m_count);
    std::swap(m_map, other.m_map);
    m_shownIndex.swap(other.m_shownIndex);
    m_kept.swap(other.m_kept);
    std::swap(m_keptMonotone, other.m_keptMonotone);
    m_path.swap(other.m_path);
    std::swap(m_pathPlot, other.m_pathPlot);
    std::swap(m_side, other.m_side);
    std::swap(m_sideCount, other.m_sideCount);
    // The point lists travel with the screen points, so the sort record stays right.
    std::swap(m_sortedData, other.m_sortedData);
    std::swap(m_sortedSize, other.m_sortedSize);
    std::swap(m_sorted, other.m_sorted);
}

void CurveScreenPoints::clear()
{
    // The map, the plot of the path and the sort record stay; RebuildScreenPoints sets them
    // itself.
    m_count = 0;
    m_shownIndex.clear();
    m_kept.clear();
    m_keptMonotone = false;
    m_path.clear();
    m_side = 0;
    m_sideCount = 0;
}

CURVE_SCREEN_POINT CurveScreenPoints::operator[](std::size_t n) const
{
    // Kept points have precedence over the map. The index is not checked here, callers compare it
    // with size() first.
    if (!m_kept.empty())
        return m_kept[n];
    CURVE_SCREEN_POINT sp;
    const std::size_t index = m_shownIndex.empty() ? n : std::size_t(m_shownIndex[n]);
    sp.shownIndex = std::int32_t(index);
    // The first shown point has none before it to be joined to.
    sp.joined = index != 0 ? 1 : 0;
    const std::vector<CURVE_POINT>& shown = m_owner->GetPoints();
    // If the list has become shorter since the last build, the point keeps its default
    // coordinates.
    if (index < shown.size())
        m_map.Map(shown[index], sp.x, sp.y);
    return sp;
}

void CurveScreenPoints::PushPath(std::int32_t x, std::int32_t y)
{
    // Segments between points in one half-plane beside the plot never reach it (the
    // drawing clips one pixel wide of the plot): of such a run only its ends count.
    const RECT& r = m_pathPlot;
    // The numbers stand for left, right, above and below, and 0 for near or in the plot. The
    // 64-bit form keeps an edge minus or plus 2 from overflowing.
    const int side = std::int64_t(x) < std::int64_t(r.left) - 2 ? 1
                     : std::int64_t(x) > std::int64_t(r.right) + 2 ? 2
                     : std::int64_t(y) < std::int64_t(r.top) - 2 ? 3
                     : std::int64_t(y) > std::int64_t(r.bottom) + 2 ? 4 : 0;
    if (side != 0 && side == m_side) {
        // Of five points in a row to the left, the first two are pushed and the third, fourth and
        // fifth each replace the last entry. The first and the fifth remain, so the lines entering
        // and leaving the run keep their direction.
        if (++m_sideCount > 2) {
            m_path.back() = PathPoint{x, y};
            return;
        }
    } else {
        m_side = side;
        m_sideCount = 1;
    }
    m_path.push_back(PathPoint{x, y});
}

void CurveScreenPoints::Keep()
{
    if (!m_kept.empty())
        return;
    // Filled in a separate vector because operator[] reads from m_kept as soon as that is not
    // empty. With no screen points m_kept stays empty and the points are still found on demand.
    std::vector<CURVE_SCREEN_POINT> kept(m_count);
    for (std::size_t n = 0; n < m_count; ++n)
        kept[n] = (*this)[n];
    // Checked on pixels and in both directions, since a reversed axis makes rising x run to the
    // left.
    bool rising = true;
    bool falling = true;
    for (std::size_t n = 1; n < kept.size(); ++n) {
        rising &= kept[n - 1].x <= kept[n].x;
        falling &= kept[n - 1].x >= kept[n].x;
    }
    m_kept.swap(kept);
    m_keptMonotone = rising || falling;
}

bool CurveScreenPoints::MonotoneX() const
{
    // Kept points have an order of their own, as the shown list may have changed since. Otherwise
    // the order of the shown points decides.
    return m_kept.empty() ? m_owner->ShownSortedByX() : m_keptMonotone;
}

bool CCurve::PixelToValue(const POINT& pixel, double& x, double& y) const
{
    if (m_rcPlot.right == m_rcPlot.left)
        return false;
    // In double: a saturated screen pixel minus an edge does not fit an int.
    double f = (double(pixel.x) - m_rcPlot.left) / (double(m_rcPlot.right) - m_rcPlot.left);
    // Turned round here, which is why the axis below is built as not reversed.
    if (m_bReversedX)
        f = 1 - f;
    x = PixelAxis::X(m_Limits, m_rcPlot, m_bLogX != 0, false).Value(f);
    // x has already been written when a plot without height returns false.
    if (m_rcPlot.bottom == m_rcPlot.top)
        return false;
    const double g = (double(m_rcPlot.bottom) - pixel.y) / (double(m_rcPlot.bottom) - m_rcPlot.top);
    y = PixelAxis::Y(m_Limits, m_rcPlot, m_bLogY != 0).Value(g);
    // The shown values had the shift subtracted, so adding it gives the value in terms of the raw
    // points.
    y += m_dYShift;
    return true;
}

void CCurve::ClampPixelY(POINT& pixel) const
{
    // Rows far outside are moved to one pixel beyond the plot's edge. Rows within 100000 of zero
    // are kept, even when they lie outside the plot.
    if (pixel.y < -100000)
        pixel.y = m_rcPlot.top - 1;
    else if (pixel.y > 100000)
        pixel.y = m_rcPlot.bottom + 1;
}

bool PtOutsideRect(const RECT& rect, int x, int y)
{
    // The right and bottom edges count as inside, unlike in the Win32 PtInRect.
    return x < rect.left || x > rect.right || y < rect.top || y > rect.bottom;
}

void ExtendLimitsToZero(GRAPH_LIMITS& limits)
{
    // Limits that already have zero between their ends stay as they are, and so do limits that
    // start at zero.
    if (limits.y0 < 0 && limits.y0 + limits.dy > 0)
        return;
    if (limits.y0 > 0) {
        // The span is worked out before y0 is overwritten, as it needs the old upper end: y0 = 10
        // and dy = 10 give a range from 0 to 22.
        limits.dy = (limits.y0 + limits.dy) * 1.1;
        limits.y0 = 0;
    } else if (limits.y0 < 0) {
        // The upper end moves to zero: y0 = -20 and dy = 5 give a range from -20 to 0.
        limits.dy = -limits.y0;
    }
}

// ---- Point files ----

bool CCurve::LoadPointsFile()
{
    if (m_strFileName.isEmpty())
        return false;
    // The old points go first, so a file that cannot be opened leaves the curve empty.
    m_Points.clear();
    QFile file(m_strFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A record is x and y as two doubles. An incomplete one at the end is ignored: 40 bytes give 2
    // points.
    const qint64 records = file.size() / 16;
    std::vector<CURVE_POINT> points;
    try {
        points.reserve(std::size_t(records));
        char chunk[16 * 4096];
        qint64 left = records;
        while (left > 0) {
            const qint64 want = std::min<qint64>(left, 4096);
            // A read error returns -1, which the integer division turns into 0. The loop then ends
            // as for a short file.
            const qint64 got = file.read(chunk, want * 16) / 16;
            for (qint64 k = 0; k < got; ++k) {
                CURVE_POINT p;
                // The byte buffer need not be aligned for doubles, so the values are copied out.
                std::memcpy(&p.x, chunk + k * 16, 8);
                std::memcpy(&p.y, chunk + k * 16 + 8, 8);
                points.push_back(p);
            }
            if (got < want)
                break;   // the file shrank under us: keep what was read
            left -= got;
        }
    } catch (const std::bad_alloc&) {
        return false;   // more points than memory: the curve stays empty
    }
    // The list is put in place only when reading has finished, and ApplyFilter then derives the
    // shown list. The screen points are not rebuilt here.
    m_Points = std::move(points);
    ApplyFilter();
    return true;
}

bool CCurve::SavePointsFile(const QString& path)
{
    QByteArray bytes;
    bytes.resize(qsizetype(m_Points.size() * 16));
    char* out = bytes.data();
    // Only x and y are stored. Indexes and point colours do not survive the way through the file.
    for (const CURVE_POINT& p : m_Points) {
        std::memcpy(out, &p.x, 8);
        std::memcpy(out + 8, &p.y, 8);
        out += 16;
    }
    // The points leave memory only once the file holds all of them.
    if (!ReplaceKeptFile(path, bytes))
        return false;
    m_strFileName = path;
    // Memory is freed because the file now holds the points; GetDataRange and BuildClipboardData
    // read them back through m_strFileName when needed.
    if (!m_Points.empty())
        ClearPoints();
    return true;
}

// ---- Clipboard forms ----

QString CCurve::PointsToClipboardText(const std::vector<CURVE_POINT>& points)
{
    QString text;
    text.reserve(qsizetype(points.size() * 32));
    for (const CURVE_POINT& p : points) {
        text += XText(p.x);
        text += QLatin1Char('\t');
        text += YText(p.y);
        text += QLatin1String("\r\n");
    }
    return text;
}

bool CCurve::BuildClipboardData(QString& text, QByteArray& dropData)
{
    // Points that live in the file are fetched for the copy. An empty result after that means
    // there is nothing to offer.
    if (m_Points.empty() && !m_strFileName.isEmpty())
        LoadPointsFile();
    if (m_Points.empty())
        return false;
    // The raw points are exported, without filter or shift.
    text = PointsToClipboardText(m_Points);
    dropData = SaveDropData();
    // Points that have a file behind them are dropped again. Unlike ClearPoints this leaves the
    // filtered list, the screen points and the colours in place.
    if (!m_strFileName.isEmpty())
        m_Points.clear();
    return true;
}

std::unique_ptr<QMimeData> CCurve::CreateMimeData()
{
    QString text;
    QByteArray drop;
    if (!BuildClipboardData(text, drop))
        return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setText(text);
    mime->setData(g_cfDropCurve, drop);
    return mime;
}

namespace {

constexpr quint32 kDropMagic = 0x4D564355;   // "MVCU"
// LoadDropData accepts exactly this number, so it has to change together with the layout written
// by SaveDropData.
constexpr quint16 kDropVersion = 1;

void WritePen(QDataStream& s, const LOGPEN& pen)
{
    s << quint32(pen.lopnStyle) << qint32(pen.lopnWidth.x) << qint32(pen.lopnWidth.y) << quint32(pen.lopnColor);
}

void ReadPen(QDataStream& s, LOGPEN& pen)
{
    quint32 style = 0;
    qint32 wx = 0;
    qint32 wy = 0;
    quint32 colour = 0;
    s >> style >> wx >> wy >> colour;
    pen.lopnStyle = style;
    pen.lopnWidth = POINT{wx, wy};
    pen.lopnColor = colour;
}

// A count read from the data is trusted only as far as the remaining bytes can hold it.
bool ReadCount(QDataStream& s, std::size_t elementSize, quint32& count)
{
    s >> count;
    if (s.status() != QDataStream::Ok)
        return false;
    const qint64 left = s.device()->bytesAvailable();
    // Checked before the caller resizes anything: a count of 1000 points at 20 bytes needs 20000
    // bytes left in the stream. The product is formed in 64 bits, so a large count cannot wrap
    // round.
    return qint64(count) * qint64(elementSize) <= left;
}

}   // namespace

QByteArray CCurve::SaveDropData() const
{
    QByteArray data;
    QDataStream s(&data, QIODevice::WriteOnly);
    // Version, byte order and precision decide the byte layout and must be set the same way in
    // LoadDropData.
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    s << kDropMagic << kDropVersion;
    s << m_strName << m_strUnit << m_strComment;
    WritePen(s, m_Pen);
    s << qint32(m_rcPlot.left) << qint32(m_rcPlot.top) << qint32(m_rcPlot.right) << qint32(m_rcPlot.bottom);
    s << m_Limits.x0 << m_Limits.dx << m_Limits.y0 << m_Limits.dy;
    // Twelve flags of one byte each. LoadDropData picks them from its array by position, so the
    // order here is part of the format.
    s << quint8(m_bVisible) << quint8(m_bOwnLimits) << quint8(m_bDrawPoints) << quint8(m_bDrawLines)
      << quint8(m_bModified) << quint8(m_bBars) << quint8(m_bBands) << quint8(m_bLocked)
      << quint8(m_bReversedX) << quint8(m_bLogY) << quint8(m_bLogX) << quint8(m_bDraggablePoints);
    s << qint32(m_nFilterType) << qint32(m_nFilterWindow) << m_dFilterThreshold;
    s << qint32(m_nPointType) << m_dFixedYSpan << m_dFixedXSpan << m_dYShift << qint32(m_nYAxis)
      << quint32(m_nFlags);
    s << quint32(m_Points.size());
    // Each point takes 8 + 8 + 4 = 20 bytes, a colour 4, a bar height 8 and a band 4 + 1 = 5.
    // These sizes are repeated in the ReadCount calls of LoadDropData.
    for (const CURVE_POINT& p : m_Points)
        s << p.x << p.y << qint32(p.index);
    s << quint32(m_PointColours.size());
    for (std::int32_t c : m_PointColours)
        s << qint32(c);
    s << quint32(m_BarHeights.size());
    for (double h : m_BarHeights)
        s << h;
    s << quint32(m_Bands.size());
    for (const CURVE_BAND& b : m_Bands)
        s << quint32(b.colour) << quint8(b.kind);
    return data;
}

bool CCurve::LoadDropData(const QByteArray& data, CCurve& curve)
{
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_0);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 magic = 0;
    quint16 version = 0;
    s >> magic >> version;
    if (s.status() != QDataStream::Ok || magic != kDropMagic || version != kDropVersion)
        return false;

    // Everything is read into a separate curve, so data that breaks off half way leaves the target
    // untouched.
    CCurve c;
    c.m_nBandHeight = curve.m_nBandHeight;
    // The data names no chart. The final assignment copies this pointer, so without the line the
    // target would lose its own.
    c.m_pGraph = curve.m_pGraph;
    s >> c.m_strName >> c.m_strUnit >> c.m_strComment;
    ReadPen(s, c.m_Pen);
    qint32 rect[4] = {};
    s >> rect[0] >> rect[1] >> rect[2] >> rect[3];
    c.m_rcPlot = RECT{rect[0], rect[1], rect[2], rect[3]};
    s >> c.m_Limits.x0 >> c.m_Limits.dx >> c.m_Limits.y0 >> c.m_Limits.dy;
    quint8 bytes[12] = {};
    for (quint8& b : bytes)
        s >> b;
    c.m_bVisible = bytes[0];
    c.m_bOwnLimits = bytes[1];
    c.m_bDrawPoints = bytes[2];
    c.m_bDrawLines = bytes[3];
    c.m_bModified = bytes[4];
    c.m_bBars = bytes[5];
    c.m_bBands = bytes[6];
    c.m_bLocked = bytes[7];
    c.m_bReversedX = bytes[8];
    c.m_bLogY = bytes[9];
    c.m_bLogX = bytes[10];
    c.m_bDraggablePoints = bytes[11];
    qint32 filterType = 0;
    qint32 filterWindow = 0;
    qint32 pointType = 0;
    qint32 yAxis = 0;
    quint32 flags = 0;
    s >> filterType >> filterWindow >> c.m_dFilterThreshold;
    s >> pointType >> c.m_dFixedYSpan >> c.m_dFixedXSpan >> c.m_dYShift >> yAxis >> flags;
    c.m_nFilterType = filterType;
    c.m_nFilterWindow = filterWindow;
    c.m_nPointType = pointType;
    c.m_nYAxis = yAxis;
    c.m_nFlags = flags;

    quint32 count = 0;
    if (!ReadCount(s, 20, count))
        return false;
    c.m_Points.resize(count);
    for (CURVE_POINT& p : c.m_Points) {
        qint32 index = 0;
        s >> p.x >> p.y >> index;
        p.index = index;
    }
    if (!ReadCount(s, 4, count))
        return false;
    c.m_PointColours.resize(count);
    for (std::int32_t& colour : c.m_PointColours) {
        qint32 v = 0;
        s >> v;
        colour = v;
    }
    if (!ReadCount(s, 8, count))
        return false;
    c.m_BarHeights.resize(count);
    for (double& h : c.m_BarHeights)
        s >> h;
    if (!ReadCount(s, 5, count))
        return false;
    c.m_Bands.resize(count);
    for (CURVE_BAND& b : c.m_Bands) {
        quint32 colour = 0;
        quint8 kind = 0;
        s >> colour >> kind;
        b.colour = colour;
        b.kind = kind;
    }
    // Also catches data that ended within the fixed fields or the last list, where the stream only
    // records the error.
    if (s.status() != QDataStream::Ok)
        return false;
    // The target keeps its serial, while its file name becomes empty, so the points are no longer
    // tied to a file. Its screen points are empty until RebuildScreenPoints runs.
    curve = c;
    return true;
}
