#pragma once
// Chart preferences per graph type: pens, fonts, colours, digits, grid and tick options and
// fixed limits that charts of one kind share. The record of type -1 is the default of every
// kind and lives in the INI profile (sections "Graph Net", "Legend", "Printing", "Graph");
// the records of other types live in "graphdata.dat" in the data folder.
//
// "graphdata.dat", all numbers little-endian: "#GRD", an int32 count, then count records of
// tag "V1" (429 bytes with the tag) or "V0" (369 bytes, without GMarkerFont):
//   type int32; XPen, YPen, XGridPen, YGridPen (LOGPEN, 16 each); ScalerFont (LOGFONTA, 60);
//   ScalerColor, ScalerBkColor (COLORREF); ScalerNXDigits, ScalerNYDigits (int32); ShowXGrid,
//   ShowYGrid, ShowTopBorder, ShowRightBorder, ShowXScalers, ShowYScalers, ShowArrows (byte
//   each); TitleFont, LegendFont (60 each); reserved int32; bSetXStepAuto, bSetYStepAuto
//   (bytes); XGridStep, YGridStep (double); XNGridLines, YNGridLines (int32); bFixedXLimits,
//   bFixedYLimits (bytes); ptFixedXLimits, ptFixedYLimits (double lower, double upper, int32
//   index, 4 zero bytes); dYFixedLen, dYFixedLen2 (double); GMarkerFont (60, "V1" only).
// LOGPEN and LOGFONTA are their 16- and 60-byte platform images (platform/WinTypes.h).
//
// Threads: the user-interface thread only; the store has no lock.

#include "chart/Curve.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class QIODevice;

struct GRAPH_PREF {
    std::int32_t nType = -1;
    LOGPEN XPen;
    LOGPEN YPen;
    LOGPEN XGridPen;
    LOGPEN YGridPen;
    LOGFONTA ScalerFont;
    COLORREF ScalerColor = 0;
    COLORREF ScalerBkColor = 0;
    std::int32_t ScalerNXDigits = 0;
    std::int32_t ScalerNYDigits = 0;
    BYTE ShowXGrid = 0;
    BYTE ShowYGrid = 0;
    BYTE ShowTopBorder = 0;
    BYTE ShowRightBorder = 0;
    BYTE ShowXScalers = 0;
    BYTE ShowYScalers = 0;
    BYTE ShowArrows = 0;
    LOGFONTA TitleFont;
    // The second set, stored into by the net settings dialog when the net's m_nPrefSet is 1.
    LOGPEN mXPen;
    LOGPEN mYPen;
    LOGPEN mXGridPen;
    LOGPEN mYGridPen;
    LOGFONTA mScalerFont;
    COLORREF mScalerColor = 0;
    COLORREF mScalerBkColor = 0;
    std::int32_t mScalerNXDigits = 0;
    std::int32_t mScalerNYDigits = 0;
    BYTE mShowXGrid = 0;
    BYTE mShowYGrid = 0;
    BYTE mShowTopBorder = 0;
    BYTE mShowRightBorder = 0;
    BYTE mShowXScalers = 0;
    BYTE mShowYScalers = 0;
    double MaxOffset = 0;
    LOGFONTA LegendFont;
    std::int32_t nReserved = 0;   // kept in the file as read, no other use
    BYTE ReloadMainFonts = 0;
    LOGFONTA PrintScalerFont;
    LOGFONTA PrintTitleFont;
    BYTE bSetXStepAuto = 0;
    BYTE bSetYStepAuto = 0;
    double XGridStep = 0;
    double YGridStep = 0;
    std::int32_t XNGridLines = 0;
    std::int32_t YNGridLines = 0;
    BYTE bFixedYLimits = 0;
    BYTE bFixedXLimits = 0;
    CURVE_POINT ptFixedXLimits{0, 0, -2};   // x = lower limit, y = upper limit
    CURVE_POINT ptFixedYLimits{0, 0, -2};
    double dYFixedLen = 0;
    double dYFixedLen2 = 0;
    LOGFONTA GMarkerFont;
    std::int32_t nConstantIntervalType = 0;

    static constexpr int kRecordSizeV1 = 429;
    static constexpr int kRecordSizeV0 = 369;

    // A record as the store makes it before a file or the profile fills it: type -1, grid
    // pens coloured 0xFF8080, the grid and border show bytes 1, the rest zero.
    static GRAPH_PREF ForStore();

    // Reads one record, tag included. False (the record then partly filled) on a tag other
    // than "V0" and "V1" or a short read; a "V0" record leaves GMarkerFont alone.
    bool Load(QIODevice& file);
    // Writes one "V1" record; false when the device takes fewer bytes.
    bool Save(QIODevice& file) const;
};

// The default font: height 14, weight 400, character set 204, face "Arial".
LOGFONTA DefaultGraphFont();

// The process-wide store: a loaded flag, the records by type and the default record.
class CGraphPrefStore {
public:
    // The record of a type, never null; loads the store on the first call. Type -1 is the
    // default record; an unknown type gets a copy of the default record with its own type.
    GRAPH_PREF* Get(std::int32_t type);
    // -1: writes the default record to the profile; another type: rewrites "graphdata.dat"
    // with every record of the store (ReplaceKeptFile). False when the file cannot be written
    // whole; the old file then stays.
    bool Save(std::int32_t type);
    // Forgets every record; the next Get loads the profile and the file again.
    void Reset();

    GRAPH_PREF& DefaultRecord() { return m_Default; }
    const std::map<std::int32_t, std::unique_ptr<GRAPH_PREF>>& Records() const { return m_Records; }

    // "graphdata.dat" in the data folder; empty while g_strDataFolder is (nothing is then
    // read, and saving fails).
    static QString FilePath();

private:
    void Load();

    bool m_bLoaded = false;
    std::map<std::int32_t, std::unique_ptr<GRAPH_PREF>> m_Records;
    GRAPH_PREF m_Default;   // type -1, all zero until LoadGraphNetDefaults
};

extern CGraphPrefStore g_GraphPrefs;

GRAPH_PREF* GetGraphPref(std::int32_t type);
bool SaveGraphPref(std::int32_t type);
// Fills the default record from its defaults and the profile. A binary entry shorter than its
// field keeps the default.
void LoadGraphNetDefaults();
// Writes the default record's profile entries, except "Legend"/"LegendFont" and
// "Graph"/"ConstantIntervalType"; false when the profile cannot be written.
bool SaveGraphNetDefaults();
// The two fonts that the chart's font commands write on their own.
bool SaveLegendFontPref(const LOGFONTA& font);
bool SaveMarkerFontPref(const LOGFONTA& font);

// The magnifier's settings, section "MegaZoom", stored as texts.
struct MEGAZOOM_PREF {
    int nZoom = 4;
    double dWidthMul = 0.33;
    double dHeightMul = 0.6;
    int nXOffset = 10;
    int nYOffset = 10;
};
MEGAZOOM_PREF LoadMegaZoomPref();
bool SaveMegaZoomPref(const MEGAZOOM_PREF& pref);
