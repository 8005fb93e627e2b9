#pragma once
// One measured series of an oscillator test (frequency over time, over temperature, phase
// noise over offset) and its curves in a chart: filling a chart, finding the stable stretches
// of a reference series, thinning to them, taking the user's point edits back from the chart,
// interpolation and the texts of a data table.
//
// Indices: the arrays (X, Y, Times, Flags) and the point indices stored in curves, stable and
// marker lists count from the start of the arrays; the accessors that take a row (GetX, GetY,
// IsPointEnabled, SetPointEnabled, GetCellText, SetCellValue) count from StartIndex. Loops that
// read several arrays at one index stop at the shortest of them.
//
// Time series (Times present, no X values) are drawn and read back in seconds since one time
// origin: the time of the first enabled point at or after StartIndex (TimeOrigin).
//
// Ownership: sub-series are shared (std::shared_ptr); UseCount counts the series that hold
// this one as a sub-series. The reference series is not owned and must outlive its users.
//
// Threads: user-interface thread only (the chart's thread).

#include "chart/GraphCore.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A stable range of a reference series: [From, To] in X units.
struct CMyPoint {
    double From = 0;
    double To = 0;
    int32_t Index = -2;
};

struct MEASURE_FILTER_BLOCK {
    int32_t Type = 0;
    int32_t Step = 1;
    int32_t Word1 = 0;
    int32_t Word2 = 0;
    double Threshold = 0;
};

struct MEASURE_MARKER_BLOCK {
    uint8_t Valid = 0;
    uint8_t MainShown = 0;
    uint8_t ExtraShown = 0;
    uint8_t Byte4 = 0;
    uint8_t Option1 = 1;        // the chart's main-marker readout byte
    uint8_t Option2 = 1;        // the chart's extra-marker readout byte
    uint8_t Byte7 = 1;
    double MainX = 0;
    double ExtraX = 0;
    double Real3 = 0;
};

// The chart's fixed Y limits: minimum, maximum and an 8-byte tail whose first word is -2.
struct MEASURE_FIXED_LIMITS {
    double Min = 0;
    double Max = 0;
    int32_t Tail = -2;
    int32_t Tail2 = 0;
};

class DB_MEASUREDATA {
public:
    enum Option {
        OptionUnused = 0,
        OptionOwnScale = 1,
        OptionAgainstReference = 2,
        OptionFixedLimits = 3,
        OptionRestoreLimits = 4,
        OptionLogX = 5,
        OptionRelative = 6,
        OptionSecondAxis = 7,
    };
    // GetStableColour's green, 0x3CA24E.
    static constexpr int32_t kStableColour = 3973710;

    DB_MEASUREDATA() = default;
    // Copies every field but Name, UseCount, the last two option bytes and the fields that
    // no operation reads; sub-series are shared and each one's UseCount rises.
    DB_MEASUREDATA(const DB_MEASUREDATA& other);
    DB_MEASUREDATA& operator=(const DB_MEASUREDATA& other);
    // Counts every sub-series' UseCount down.
    virtual ~DB_MEASUREDATA();

    // Appends a shared sub-series and counts its UseCount up.
    void AddSubSeries(const std::shared_ptr<DB_MEASUREDATA>& series);

    // X, Y, flags and times of another series.
    virtual void CopyPoints(const DB_MEASUREDATA& other);
    // Rebuilds the flags from the points the chart still shows and takes the markers back.
    // Returns false (nothing in this class reads it).
    virtual bool ReadBackFromGraph(CGraphCore& graph);
    // The value at StartIndex + i; 0.0 beyond the array.
    virtual double GetY(int i) const;
    virtual double GetX(int i) const;
    // Replaces the graph's curves with this series' curve and one per sub-series, and sets
    // titles, levels, unit type, time scale, fixed limits and markers.
    virtual void FillGraph(CGraphCore& graph);
    virtual QString GetColumnCaption(int column) const;
    virtual void SetPointEnabled(int i, bool value);
    // Column 0 sets X, 1 and 7 Y, 3 Y from ppm, 4 from ppb, 5 from the deviation in hertz, at
    // row (counted from StartIndex, as GetCellText counts). Nothing for a row beyond the
    // array, another column or a text that is no number (either decimal separator is read).
    virtual void SetCellValue(int column, int row, const QString& text);
    // True beyond the flags.
    virtual bool IsPointEnabled(int i) const;
    virtual QString GetName(int) const { return Name; }
    virtual QString GetDisplayName() const { return GetName(1); }
    virtual void FillCurve(CCurve& curve, int value);
    virtual void FillCurveAgainstReference(CCurve& curve, const DB_MEASUREDATA* reference, int value);
    // Flags minus StartIndex when there are flags, else the number of X values.
    virtual int GetPointCount() const;
    // The table cell of row (counted from StartIndex); "n/a" beyond the data.
    virtual QString GetCellText(int row, int column) const;
    virtual void GetColumns(std::vector<int>& columns) const;
    virtual const std::vector<double>& GetXArray(int) const { return X; }
    virtual const std::vector<double>& GetYArray(int) const { return Y; }
    virtual std::vector<uint8_t>& GetFlags(int) { return Flags; }
    virtual const std::vector<int64_t>& GetTimes() const { return Times; }
    virtual double GetSeriesXOffset(int) const { return 0.0; }
    // "T,°C" against the reference, else XCaption, else "t,c".
    virtual QString GetXAxisCaption() const;
    virtual QString GetYAxisCaption() const { return YCaption; }
    virtual void SetXAxisCaption(const QString& text) { XCaption = text; }
    virtual void SetYAxisCaption(const QString& text) { YCaption = text; }
    // The stable ranges of this series (a run within +-1 of its first Y, excursions within
    // +-2 lasting at most 120 X units, spanning at least 600); the target's stable-point list
    // is refilled with its points inside the ranges.
    virtual void FindStableRanges(std::vector<CMyPoint>& ranges, DB_MEASUREDATA* target) const;
    virtual int32_t GetStableColour(int32_t) const { return kStableColour; }
    // Keeps only the last point of each stable range of the reference enabled (sub-series
    // too); true when any range held a point.
    virtual bool ThinToStableRanges();
    virtual int GetSeriesCount() const { return 1; }

    // The value at x: exact X, else (unless exactOnly) interpolated between the enabled
    // neighbours; index (in/out) is where the scan starts and the matched point or the point
    // before the first larger one. False without flags or without a match.
    bool GetValueAt(double& value, double x, int& index, bool exactOnly, bool logarithmic) const;
    // The other series' Y at x, linear between its enabled points; index carries the scan.
    bool InterpolateAt(double x, double& value, int& index, const DB_MEASUREDATA& other) const;

    bool IsTimeSeries() const { return !Times.empty() && X.empty(); }
    // The time of the first enabled point at or after StartIndex; none without one.
    std::optional<int64_t> TimeOrigin() const;

    int32_t Value1 = -1;
    MEASURE_FILTER_BLOCK Filter;
    double Real1 = 0.0;
    double Nominal = 10.0;       // MHz
    double YSpan = 0.0;
    double Real2 = -1.0;         // not copied
    std::vector<double> X;
    std::vector<double> Y;
    std::vector<int64_t> Times;
    std::vector<uint8_t> Flags;
    std::vector<int32_t> StablePoints;
    std::vector<int32_t> MarkerPoints;
    std::vector<std::shared_ptr<DB_MEASUREDATA>> SubSeries;
    std::vector<ScalerReplacement> Levels;
    DB_MEASUREDATA* Reference = nullptr;
    int32_t Value2 = 0;
    int32_t StartIndex = 0;
    int32_t UnitCode = 12;
    int32_t UseCount = 0;
    MEASURE_MARKER_BLOCK Markers;
    MEASURE_MARKER_BLOCK Markers2;
    MEASURE_FIXED_LIMITS FixedLimits;
    QString Text;
    QString Name;
    std::array<uint8_t, 8> Options{0, 0, 0, 0, 0, 0, 1, 0};
    int32_t CurveColour = -1;
    QString XCaption;
    QString YCaption;

private:
    void CopyFrom(const DB_MEASUREDATA& other);
    void ReleaseSubSeries();
    // The points a loop over X and Y may read: flags (or X without flags), bounded by X and Y.
    size_t XYLimit() const;
    size_t TimeLimit() const;
    static bool ReadBackValue() { return false; }
    static QString TimeUnitText() { return QString(); }
};

// Linear interpolation through (x1, y1) and (x2, y2) at x; with logarithmic and both x1 and
// x2 above 0, on log10 of the abscissas.
double InterpolateLinLog(double x1, double y1, double x2, double y2, double x, bool logarithmic);
