#pragma once
// The frame of a chart: area and plot rectangles, the limits of X and of one or two Y axes,
// titles, pens, fonts and colours, tick and grid options, the unit type of each axis, named
// levels and per-curve scales; the units and their conversions, the choice of tick steps and
// the rules by which a scale value becomes text. Drawing the net lives elsewhere; everything
// here is widget-free.
//
// Time: a month is 30 days and a year 365 days wherever the net converts or formats time.
// Date and time texts (unit 11) use the local time zone.
//
// Threads: the user-interface thread only.

#include "chart/Curve.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

class CGraph;
class ChartCanvas;
struct AxisTicks;
struct GRAPH_PREF;

// A named level of an axis: a scale value written as the level's value is written as its
// name instead; with unit type 10 the names are the only texts of the axis.
struct ScalerReplacement {
    QString name;
    double value = 0;
    BYTE axis = 0;   // 0 X, 1 Y
    BYTE used = 0;   // set when the name replaced a scale text in the current drawing
};

// An extra Y scale of one curve.
struct ADDITIONAL_DATALIMITS {
    GRAPH_LIMITS limits;
    COLORREF colour = 0;     // the curve's colour, used for the scale's texts
    QString unit;            // the curve's unit text
    std::int32_t width = 0;  // pixels taken left of the plot, filled by the layout
    std::int32_t digits = 0;
    BYTE visible = 0;
    // The widest marker readout the scale's column holds beside its ticks, in a box with the
    // tick's length and the room kReadoutClearance names; empty when no readout stands there.
    QString readout;
};

// A marker readout beside its scale's ticks keeps a pixel clear of them, and this many pixels
// clear of the axis line of the scale beside it (or of the plot's left edge when it stands in
// the plot): a frame next to that line would read as starting on it.
constexpr int kReadoutClearance = 2;

// Unit types of m_nXUnit and m_nYUnit.
enum : std::int32_t {
    UNIT_SECONDS = 0,
    UNIT_MINUTES = 1,
    UNIT_HOURS = 2,
    UNIT_DAYS = 3,
    UNIT_WEEKS = 4,
    UNIT_MONTHS = 5,
    UNIT_YEARS = 6,
    UNIT_PPB = 7,
    UNIT_PPM = 8,
    UNIT_HEX = 9,
    UNIT_LEVELS = 10,
    UNIT_DATETIME = 11,
};

constexpr double kSecondsPerMinute = 60;
constexpr double kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400;
constexpr double kSecondsPerWeek = 604800;
constexpr double kSecondsPerMonth = 2592000;   // 30 days
constexpr double kSecondsPerYear = 31536000;   // 365 days

// The value in the unit: minutes to years divide seconds, ppb and ppm multiply by 1e9 and
// 1e6; any other unit leaves the value as it is.
double ConvertToUnit(int unit, double seconds);
// The value with N decimals, trailing zeros removed down to one decimal; the g-form with N
// digits when that text reads as 0 but the value is not 0. The decimal point is the C
// library's locale's.
QString FormatNumber(double value, int digits);

class CGraphNet {
public:
    static constexpr int kTitleLength = 127;       // longest texts, in characters
    static constexpr int kAxisTitleLength = 59;
    static constexpr int kUnitTitleLength = 29;

    CGraphNet();
    CGraphNet(const CGraphNet& other);
    // Copies every member except m_bDrawNet, the layout results, m_bReversedX,
    // m_strY2Title, m_Limits2, m_dY2Step and m_crLightBk, which the target keeps.
    CGraphNet& operator=(const CGraphNet& other);
    virtual ~CGraphNet();

    // The preference record of m_nGraphType (never null).
    GRAPH_PREF* GetPref() const;
    // Writes the record of m_nGraphType back (the settings dialog has filled it).
    bool SaveAsTypeDefault() const;
    // Copies pens, fonts, colours, show flags, digits, grid lines and steps from the
    // preferences and resets titles, units and options to their defaults.
    void InitFromPref();
    // pens: X, Y, X grid, Y grid, or null for the preference pens; font: null keeps the
    // scale font and its background.
    void Setup(CGraph* owner, const RECT& area, const GRAPH_LIMITS& limits, const LOGPEN* pens = nullptr,
               const LOGFONTA* scalerFont = nullptr, COLORREF scalerBk = 0xFFFFFF);
    void SetArea(const RECT& area) { m_rcArea = area; }
    // Axis 0 sets m_Limits, 1 m_Limits2; any other axis nothing.
    void SetLimits(const GRAPH_LIMITS& limits, int axis);
    // -1 when the net is not drawn or nothing is hit; 0 on the X axis line (the row of
    // m_dCrossY), 1 on the Y axis line (the column of m_dCrossX), with one pixel to spare.
    int HitTestCross(const POINT& point) const;
    // The limits and cross values in the axes' units, choosing the automatic units first.
    void GetScaledLimits(GRAPH_LIMITS& limits, double& crossX, double& crossY);
    // A tick step for the span a..b: a date step on a date X axis unless decimalOnly, else
    // 1, 2 or 5 times a power of ten giving 4 to 10 divisions; negative when a > b. A zero,
    // infinite or NaN span gives 1.
    double NiceStep(double a, double b, bool decimalOnly) const;
    // Whether the scale of an axis (0 X, any other Y) writes dates and times.
    bool IsDateAxis(int axis) const
    {
        return axis == 0 ? m_nXUnit == UNIT_DATETIME && !m_bXExpFormat : m_nYUnit == UNIT_DATETIME && !m_bYExpFormat;
    }
    // The text of one scale value. axis: 0 X, 1 Y, 2 second Y.
    QString FormatScalerValue(double value, int axis, bool shorten, bool datePrefix, bool fullDateTime);
    // An interval text such as "1h30m" of a value in the unit; axis 0 takes the X span, any
    // other the Y span to decide whether seconds are written.
    void FormatInterval(double value, QString& text, int unit, int axis) const;
    void ClearLevelMarks();
    // The decimals with which neighbouring scale values of an axis (0 X, 1 Y, 2 second Y) read
    // apart: digits when they already do, else the least count above it (up to 20) that
    // tells every neighbour from the next; digits when none does or the unit writes no
    // decimals. Scale texts that all read alike say nothing about the values.
    int DigitsApart(const std::vector<double>& values, int axis, int digits);
    // Whether the scale texts of an axis (0 X, any other Y) are plain decimal numbers: not
    // exponent forms, intervals, hexadecimal or dates.
    bool WritesPlainNumbers(int axis) const;

    // ---- Drawing (GraphNetDraw.cpp) ----
    // Lays out m_rcPlot inside m_rcArea and paints the net. Pens, fonts, colours, limits,
    // crosses, digits, the area and a fixed step are put back afterwards; m_rcPlot, the layout
    // results, automatic steps, m_dY2Step, the widths of the extra scales and the used bytes of
    // the levels stay. Nothing when dx or dy is not positive; a plot under 10 pixels writes
    // only "Can't display".
    void Draw(ChartCanvas& dc);
    // Draw with pen widths, font heights, tick lengths and gaps scaled (the export picture).
    // The scaled values stay: callers draw on a copy.
    void DrawScaled(ChartCanvas& dc, double sx, double sy);
    // The plot rectangle of the current (scaled) limits and area.
    void Layout(ChartCanvas& dc);
    // The width the Y scale texts of the range need, their height in textSize and the size of
    // an exponent part in expSize.
    int MeasureYScale(ChartCanvas& dc, const GRAPH_LIMITS& limits, int digits, const QString& unitTitle,
                      SIZE& textSize, SIZE& expSize);
    // The ticks of a linear Y scale over its own limits (every scale of several chooses its
    // own, so that each text names the value at its row), axis 0 or 1 for the fixed step, on
    // a plot of `pixels` rows; and the decimals its texts (textAxis 1 Y, 2 second Y) are
    // written with: from `digits` up, enough to tell neighbours apart and, for multiples of
    // the step, to write each value exactly.
    int YScaleTicks(const GRAPH_LIMITS& limits, int pixels, int axis, int textAxis, int digits, AxisTicks& ticks);
    // Alignment 1 centred below, 2 centred above, 3 left of the point, 4 right of it, else at
    // the point. text null: FormatScalerValue. An exponent after "*10" is written smaller and
    // raised.
    void DrawScalerText(double value, ChartCanvas& dc, int x, int y, int alignment, int axis, bool shorten,
                        const QString* text, bool datePrefix);
    SIZE MeasureScalerText(ChartCanvas& dc, const QString& text);
    // The column where the X axis line begins: the plot's left, moved left past the extra
    // scales after the first.
    int XAxisLineLeft() const;
    // The left edge of an X text of the width centred on the column, kept inside the area.
    int XTextLeft(int column, int width) const;
    void DrawXScale(ChartCanvas& dc);
    void DrawYScale(ChartCanvas& dc, int axis);
    // One axis of a logarithmic scale, as its drawing needs it: X along the plot's bottom,
    // Y up the column of the cross.
    struct LogScale {
        int axis = 0;                  // 0 X, 1 Y
        double start = 0;              // the limits along the axis
        double end = 0;
        double origin = 0;             // the pixel of start, and the pixels from start to end
        double length = 0;             //   (the width, or minus the height)
        int first = 0;                 // the plot's edges along the axis: left and right, or
        int last = 0;                  //   bottom and top
        int acrossFrom = 0;            // the plot's edges across the axis (grid lines)
        int acrossTo = 0;
        int crossAt = 0;               // where the axis line runs, and where its ticks end
        int tickEnd = 0;
        bool axisLine = false;
        bool ticks = false;
        bool texts = false;
        bool grid = false;
        bool minorGrid = false;
        bool unitAtEnd = false;        // the end's text is the unit title
        const QString* unit = nullptr;
        const LOGPEN* pen = nullptr;
        const LOGPEN* gridPen = nullptr;
    };
    LogScale LogScaleOf(int axis) const;
    // The decades of a logarithmic axis with their ticks, texts and grid lines, the minor
    // grid lines, and the end's value or unit title after the last decade; nothing unless
    // 0 < start < end.
    void DrawScaleLog(ChartCanvas& dc, const LogScale& scale);
    void DrawTitle(ChartCanvas& dc);
    void DrawAxisTitles(ChartCanvas& dc);
    void DrawTopBorder(ChartCanvas& dc);
    void DrawRightBorder(ChartCanvas& dc);
    void DrawZeroLine(ChartCanvas& dc);
    void DrawWeekendBands(ChartCanvas& dc);
    void DrawOffsetLabel(ChartCanvas& dc);
    // The pixel column and row of a value on the linear scales of the current plot.
    double ColumnOf(double x) const;
    double RowOf(double y, const GRAPH_LIMITS& limits) const;

    // Titles, cut to their lengths.
    void SetTitle(const QString& text) { m_szTitle = text.left(kTitleLength); }
    void SetXTitle(const QString& text) { m_szXTitle = text.left(kAxisTitleLength); }
    void SetYTitle(const QString& text) { m_szYTitle = text.left(kAxisTitleLength); }
    void SetXUnitTitle(const QString& text) { m_szXUnitTitle = text.left(kUnitTitleLength); }
    void SetYUnitTitle(const QString& text) { m_szYUnitTitle = text.left(kUnitTitleLength); }

    CGraph* m_pGraph = nullptr;
    QString m_szTitle;
    QString m_szXTitle;
    QString m_szYTitle;
    QString m_szXUnitTitle;
    QString m_szYUnitTitle;
    BYTE m_bXUnitTitle = 0;
    BYTE m_bYUnitTitle = 0;
    RECT m_rcArea;
    RECT m_rcPlot;
    GRAPH_LIMITS m_Limits{1, 9, 1, 9};
    double m_dCrossX = 1;
    double m_dCrossY = 1;
    BYTE m_bDrawNet = 1;
    BYTE m_bYAxisLine = 1;
    BYTE m_bXAxisLine = 1;
    BYTE m_bShowXGrid = 0;
    BYTE m_bShowYGrid = 0;
    BYTE m_bShowArrows = 0;
    BYTE m_bXLabels = 1;
    BYTE m_bYLabels = 1;
    BYTE m_bXTicks = 1;
    BYTE m_bYTicks = 1;
    BYTE m_bXStepAuto = 0;
    BYTE m_bYStepAuto = 0;
    BYTE m_bShowTopBorder = 0;
    BYTE m_bShowRightBorder = 0;
    BYTE m_bZeroLine = 0;
    BYTE m_bWeekendBands = 0;
    double m_dXStep = 0;
    double m_dYStep = 0;
    std::int32_t m_nXGridLines = 0;
    std::int32_t m_nYGridLines = 0;
    LOGPEN m_XPen;
    LOGPEN m_YPen;
    LOGPEN m_XGridPen;
    LOGPEN m_YGridPen;
    LOGPEN m_XPenPref;
    LOGPEN m_YPenPref;
    LOGPEN m_XGridPenPref;
    LOGPEN m_YGridPenPref;
    LOGFONTA m_ScalerFont;
    COLORREF m_crScaler = 0;
    COLORREF m_crScalerBk = 0xFFFFFF;
    std::int32_t m_nXDigits = 0;
    std::int32_t m_nYDigits = 0;
    std::int32_t m_nXTickLen = 5;
    std::int32_t m_nYTickLen = 5;
    std::int32_t m_nXLabelGap = 3;
    std::int32_t m_nYLabelGap = 3;
    // Layout results stored for the chart.
    POINT m_ptYScaleOrigin;
    POINT m_ptFirstYText;
    POINT m_ptPlotBottomLeft;
    POINT m_ptPlotBottomRight;
    std::int32_t m_nXUnit = 0;
    std::int32_t m_nYUnit = 0;
    std::int32_t m_bXUnitAuto = 0;   // automatic X time unit
    std::int32_t m_bYUnitAuto = 0;   // automatic Y ppm/ppb
    BYTE m_bStepLabel = 0;
    BYTE m_bReversedX = 0;
    LOGFONTA m_TitleFont;
    BYTE m_bShowYTitle = 0;
    BYTE m_bShowXTitle = 0;
    BYTE m_bYLogMinorGrid = 0;
    BYTE m_bXLogMinorGrid = 0;
    BYTE m_bLogY = 0;
    BYTE m_bLogX = 0;
    BYTE m_bXExpFormat = 0;
    BYTE m_bYExpFormat = 0;
    BYTE m_bDarkBackground = 0;
    BYTE m_bYOffsetMode = 0;
    std::int32_t m_nPrefSet = 0;
    QString m_strY2Title;
    GRAPH_LIMITS m_Limits2{1, 9, 1, 9};
    BYTE m_bY2Axis = 0;
    std::vector<ScalerReplacement> m_Levels;
    std::int32_t m_nGraphType = -1;
    double m_dY2Step = 0;
    COLORREF m_crLightBk = 0xFFFFFF;
    std::int32_t m_nY2Digits = 0;
    std::vector<ADDITIONAL_DATALIMITS> m_ExtraScales;
    // Where the last drawing put its scale texts (every axis and curve scale), in its own
    // pixels: the labels drawn over the net hide the texts they would cut.
    std::vector<RECT> m_ScaleTextBoxes;

private:
    // Steps 1 to 4 of the scale text: every rule but the level names.
    QString FormatScalerText(double value, int axis, bool shorten) const;
};
