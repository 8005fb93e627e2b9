/*
 * Keeps chart appearance settings in memory by graph type and stores them in two places: a binary
 * file holds the per-type records, the profile holds the default record and the zoom settings. The
 * first Get loads the default and then the file; a type without a record starts as a copy of the
 * default. Callers edit a record through the pointer Get returns and then call Save, where type -1
 * means the default record and so the profile. RecordWriter builds the images that RecordReader
 * takes apart, so their field order is the storage format.
 */
#include "chart/GraphPrefs.h"

#include "framework/core/AppServices.h"
#include "framework/core/KeptFile.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>

// LoadGraphNetDefaults and SaveGraphNetDefaults reach the default record through this object by
// name, so the profile entries belong to this store.
CGraphPrefStore g_GraphPrefs;

namespace {

// Profile section names. After a change to one of them, entries stored under the old name are no
// longer found and the reads fall back to their defaults.
const QString kNet = QStringLiteral("Graph Net");
const QString kLegend = QStringLiteral("Legend");
const QString kPrinting = QStringLiteral("Printing");
const QString kGraph = QStringLiteral("Graph");
const QString kMegaZoom = QStringLiteral("MegaZoom");

// Four characters without a terminating zero, hence the explicit length of 4 wherever it is
// written or compared. With the 4-byte record count after it, it makes up the 8-byte file header.
constexpr char kMagic[4] = {'#', 'G', 'R', 'D'};

// ---- Little-endian record images ----

class RecordWriter {
public:
    // Appends memory as it lies, without swapping, so the number methods below give little-endian
    // images on a little-endian host. Sizes are spelled out as 4 and 8 to pin the stored layout.
    void Bytes(const void* data, int size) { m_Data.append(static_cast<const char*>(data), size); }
    void Byte(BYTE v) { m_Data.append(char(v)); }
    void Int32(std::int32_t v) { Bytes(&v, 4); }
    void UInt32(std::uint32_t v) { Bytes(&v, 4); }
    void Double(double v) { Bytes(&v, 8); }
    // Takes 16 bytes: style, the two halves of the width, color. ReadPen checks for this size.
    void Pen(const LOGPEN& p)
    {
        UInt32(p.lopnStyle);
        Int32(p.lopnWidth.x);
        Int32(p.lopnWidth.y);
        UInt32(p.lopnColor);
    }
    // The whole struct goes out as one image, which makes sizeof(LOGFONTA) part of both the file
    // format and the profile format.
    void Font(const LOGFONTA& f)
    {
        char image[sizeof(LOGFONTA)];
        CopyRecordToBytes(f, image);
        Bytes(image, sizeof image);
    }
    void Limits(const CURVE_POINT& p)
    {
        Double(p.x);
        Double(p.y);
        Int32(p.index);
        // Filler that brings the image to 24 bytes, the size of two doubles and an int padded to
        // 8-byte alignment. RecordReader::Limits has to skip it to stay in step.
        Int32(0);
    }
    const QByteArray& Data() const { return m_Data; }

private:
    QByteArray m_Data;
};

// A stored font's height within what a chart can show: the file and the profile come from
// outside, and the drawing scales and negates heights.
constexpr LONG kMaxFontHeight = 1000;

// Fonts pass through here when read, not when written: a height of 2000 set in memory is stored as
// 2000 and comes back as 1000, and -5000 comes back as -1000. The bound also keeps out the lowest
// LONG, whose negation would overflow.
LOGFONTA SaneFont(LOGFONTA font)
{
    font.lfHeight = std::clamp<LONG>(font.lfHeight, -kMaxFontHeight, kMaxFontHeight);
    return font;
}

class RecordReader {
public:
    // Holds a reference to the array, not a copy, so the array has to outlive the reader.
    explicit RecordReader(const QByteArray& data) : m_Data(data) {}
    // A read past the end yields zeros and leaves the position where it was. The failure is
    // sticky: a shorter read may still succeed afterwards, but Ok stays false, so a caller can
    // read a whole record and check once at the end.
    void Bytes(void* out, int size)
    {
        if (m_nPos + size > m_Data.size()) {
            m_bOk = false;
            std::memset(out, 0, std::size_t(size));
            return;
        }
        std::memcpy(out, m_Data.constData() + m_nPos, std::size_t(size));
        m_nPos += size;
    }
    BYTE Byte()
    {
        BYTE v = 0;
        Bytes(&v, 1);
        return v;
    }
    std::int32_t Int32()
    {
        std::int32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    std::uint32_t UInt32()
    {
        std::uint32_t v = 0;
        Bytes(&v, 4);
        return v;
    }
    double Double()
    {
        double v = 0;
        Bytes(&v, 8);
        return v;
    }
    LOGPEN Pen()
    {
        LOGPEN p;
        p.lopnStyle = UInt32();
        p.lopnWidth.x = Int32();
        p.lopnWidth.y = Int32();
        p.lopnColor = UInt32();
        return p;
    }
    LOGFONTA Font()
    {
        char image[sizeof(LOGFONTA)];
        Bytes(image, sizeof image);
        return SaneFont(RecordFromBytes<LOGFONTA>(image));
    }
    CURVE_POINT Limits()
    {
        CURVE_POINT p;
        p.x = Double();
        p.y = Double();
        p.index = Int32();
        // Steps over the filler that RecordWriter::Limits puts after the index.
        Int32();
        return p;
    }
    bool Ok() const { return m_bOk; }

private:
    const QByteArray& m_Data;
    int m_nPos = 0;
    bool m_bOk = true;
};

// ---- Profile entries ----

template <typename T>
QByteArray ImageOf(const T& value)
{
    // Copies the object byte for byte, so T must be trivially copyable.
    QByteArray bytes(int(sizeof(T)), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// A binary entry of at least sizeof(T) bytes; shorter or missing entries keep the default.
template <typename T>
void ReadBinary(const QString& section, const QString& key, T& value)
{
    // Bytes beyond sizeof(T) are ignored. The size of the member is therefore part of the format:
    // after widening one from 1 to 4 bytes, its older 1-byte entries would count as too short and
    // the default would stay.
    QByteArray bytes;
    if (GetProfileBinary(section, key, bytes) && bytes.size() >= qsizetype(sizeof(T)))
        std::memcpy(&value, bytes.constData(), sizeof(T));
}

// The size check comes first, so the reader cannot run out half-way and leave a pen with some
// fields zeroed. A missing or short entry leaves the pen as the caller set it.
void ReadPen(const QString& key, LOGPEN& pen)
{
    QByteArray bytes;
    if (GetProfileBinary(kNet, key, bytes) && bytes.size() >= 16) {
        RecordReader r(bytes);
        pen = r.Pen();
    }
}

void ReadFont(const QString& section, const QString& key, LOGFONTA& font)
{
    QByteArray bytes;
    if (GetProfileBinary(section, key, bytes) && bytes.size() >= qsizetype(sizeof(LOGFONTA)))
        font = SaneFont(RecordFromBytes<LOGFONTA>(bytes.constData()));
}

// 20 bytes suffice, 8 + 8 + 4, because the filler that WriteLimits stores at the end carries no
// value.
void ReadLimits(const QString& key, CURVE_POINT& limits)
{
    QByteArray bytes;
    if (GetProfileBinary(kNet, key, bytes) && bytes.size() >= 20) {
        RecordReader r(bytes);
        limits.x = r.Double();
        limits.y = r.Double();
        limits.index = r.Int32();
    }
}

// Reduces the stored number to 0 or 1, so an entry of 7 reads as 1. Flags read through ReadBinary
// keep their stored byte instead.
BYTE ReadFlag(const QString& section, const QString& key, int defaultValue)
{
    return GetProfileInt(section, key, defaultValue) != 0 ? 1 : 0;
}

bool WritePen(const QString& key, const LOGPEN& pen)
{
    RecordWriter w;
    w.Pen(pen);
    return WriteProfileBinary(kNet, key, w.Data());
}

bool WriteFont(const QString& section, const QString& key, const LOGFONTA& font)
{
    RecordWriter w;
    w.Font(font);
    return WriteProfileBinary(section, key, w.Data());
}

bool WriteLimits(const QString& key, const CURVE_POINT& limits)
{
    RecordWriter w;
    w.Limits(limits);
    return WriteProfileBinary(kNet, key, w.Data());
}

// Counterpart of ReadBinary: an entry written here must be read with the same type, since nothing
// in it records what it holds.
template <typename T>
bool WriteBinary(const QString& section, const QString& key, const T& value)
{
    return WriteProfileBinary(section, key, ImageOf(value));
}

}   // namespace

// ---- GRAPH_PREF ----

GRAPH_PREF GRAPH_PREF::ForStore()
{
    // Starting values for a record about to be read from the file. Members that GRAPH_PREF::Load
    // does not read, such as MaxOffset or the printing fonts, keep their initial values and do not
    // take those of the profile.
    GRAPH_PREF p;
    p.nType = -1;
    p.XGridPen.lopnColor = 0xFF8080;
    p.YGridPen.lopnColor = 0xFF8080;
    p.ShowXGrid = 1;
    p.ShowYGrid = 1;
    p.ShowTopBorder = 1;
    p.ShowRightBorder = 1;
    return p;
}

// Reads one record, starting with its two-character version tag. On a wrong tag or too few bytes
// the members are untouched, though the file position has already moved.
bool GRAPH_PREF::Load(QIODevice& file)
{
    char tag[2] = {};
    if (file.read(tag, 2) != 2 || tag[0] != 'V' || (tag[1] != '0' && tag[1] != '1'))
        return false;
    const bool v1 = tag[1] == '1';
    // The tag has been consumed, hence the minus 2. With a 60-byte LOGFONTA the fields below add
    // up to 367 bytes for V0 and 427 for V1; the size constants must follow any change to the
    // list, or the next record would be read from the wrong offset.
    const int size = (v1 ? kRecordSizeV1 : kRecordSizeV0) - 2;
    const QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return false;
    RecordReader r(bytes);
    nType = r.Int32();
    XPen = r.Pen();
    YPen = r.Pen();
    XGridPen = r.Pen();
    YGridPen = r.Pen();
    ScalerFont = r.Font();
    ScalerColor = r.UInt32();
    ScalerBkColor = r.UInt32();
    ScalerNXDigits = r.Int32();
    ScalerNYDigits = r.Int32();
    ShowXGrid = r.Byte();
    ShowYGrid = r.Byte();
    ShowTopBorder = r.Byte();
    ShowRightBorder = r.Byte();
    ShowXScalers = r.Byte();
    ShowYScalers = r.Byte();
    ShowArrows = r.Byte();
    TitleFont = r.Font();
    LegendFont = r.Font();
    nReserved = r.Int32();
    bSetXStepAuto = r.Byte();
    bSetYStepAuto = r.Byte();
    XGridStep = r.Double();
    YGridStep = r.Double();
    XNGridLines = r.Int32();
    YNGridLines = r.Int32();
    bFixedXLimits = r.Byte();
    bFixedYLimits = r.Byte();
    ptFixedXLimits = r.Limits();
    ptFixedYLimits = r.Limits();
    dYFixedLen = r.Double();
    dYFixedLen2 = r.Double();
    // V0 records end before this font, so for them the marker font stays as it was before the
    // call.
    if (v1)
        GMarkerFont = r.Font();
    return r.Ok();
}

// Writes the V1 layout whatever version the record was read from, so a V0 file becomes V1 at its
// next save. The order must match GRAPH_PREF::Load line by line; a new field needs a new tag and
// goes at the end, as GMarkerFont did.
bool GRAPH_PREF::Save(QIODevice& file) const
{
    RecordWriter w;
    w.Bytes("V1", 2);
    w.Int32(nType);
    w.Pen(XPen);
    w.Pen(YPen);
    w.Pen(XGridPen);
    w.Pen(YGridPen);
    w.Font(ScalerFont);
    w.UInt32(ScalerColor);
    w.UInt32(ScalerBkColor);
    w.Int32(ScalerNXDigits);
    w.Int32(ScalerNYDigits);
    w.Byte(ShowXGrid);
    w.Byte(ShowYGrid);
    w.Byte(ShowTopBorder);
    w.Byte(ShowRightBorder);
    w.Byte(ShowXScalers);
    w.Byte(ShowYScalers);
    w.Byte(ShowArrows);
    w.Font(TitleFont);
    w.Font(LegendFont);
    w.Int32(nReserved);
    w.Byte(bSetXStepAuto);
    w.Byte(bSetYStepAuto);
    w.Double(XGridStep);
    w.Double(YGridStep);
    w.Int32(XNGridLines);
    w.Int32(YNGridLines);
    w.Byte(bFixedXLimits);
    w.Byte(bFixedYLimits);
    w.Limits(ptFixedXLimits);
    w.Limits(ptFixedYLimits);
    w.Double(dYFixedLen);
    w.Double(dYFixedLen2);
    w.Font(GMarkerFont);
    return file.write(w.Data()) == w.Data().size();
}

LOGFONTA DefaultGraphFont()
{
    LOGFONTA f;
    f.lfHeight = 14;
    f.lfWeight = FW_NORMAL;
    f.lfCharSet = 204;
    // Six bytes: the five letters and the terminating zero.
    std::memcpy(f.lfFaceName, "Arial", 6);
    return f;
}

// ---- Store ----

QString CGraphPrefStore::FilePath()
{
    // Before start-up has chosen the data folder there is no file (never the working folder).
    if (g_strDataFolder.isEmpty())
        return QString();
    return QDir(g_strDataFolder).filePath(QStringLiteral("graphdata.dat"));
}

// Fills the default record and then the map. A file that is absent, unreadable or has the wrong
// magic counts as having no records, and Get then builds them from the default.
void CGraphPrefStore::Load()
{
    // Set before the outcome is known, so a missing file or an unset data folder is not tried
    // again until Reset.
    m_bLoaded = true;
    // Comes before the early returns, so the default record is filled even when there is no file.
    LoadGraphNetDefaults();
    const QString path = FilePath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    char magic[4] = {};
    if (file.read(magic, 4) != 4 || std::memcmp(magic, kMagic, 4) != 0)
        return;
    std::int32_t count = 0;
    if (file.read(reinterpret_cast<char*>(&count), 4) != 4)
        return;
    // The count is only as good as the file: no more records than the bytes can hold, and
    // the first short or unknown record ends the list (the records before it are kept).
    const qint64 fit = (file.size() - 8) / GRAPH_PREF::kRecordSizeV0;
    // Dividing by the smaller V0 size never cuts off a valid V1 list. Taking 369 bytes for a V0
    // record, a 1000-byte file claiming 50000 records gives (1000 - 8) / 369 = 2. A negative count
    // makes the loop run zero times.
    const qint64 records = std::min<qint64>(count, fit);
    for (qint64 k = 0; k < records; ++k) {
        auto record = std::make_unique<GRAPH_PREF>(GRAPH_PREF::ForStore());
        // Nothing marks where the next record begins, so reading cannot resume after a bad one.
        if (!record->Load(file))
            break;
        const std::int32_t type = record->nType;
        // If a type occurs twice in the file, the later record replaces the earlier one.
        m_Records[type] = std::move(record);
    }
}

// Returns a pointer into the store, which keeps ownership. Records sit on the heap, so the pointer
// stays good while other types are added, but Reset destroys them. For -1 the result is the live
// default: editing it affects types created later, not records that already exist.
GRAPH_PREF* CGraphPrefStore::Get(std::int32_t type)
{
    if (!m_bLoaded)
        Load();
    if (type == -1)
        return &m_Default;
    auto it = m_Records.find(type);
    if (it != m_Records.end())
        return it->second.get();
    // The copy is taken once. From here on the record has its own values and is written with the
    // rest at the next file save, even if nobody edits it.
    auto record = std::make_unique<GRAPH_PREF>(m_Default);
    record->nType = type;
    GRAPH_PREF* result = record.get();
    m_Records[type] = std::move(record);
    return result;
}

// For a type other than -1 the whole map is written, so pending edits to other types are stored as
// well. Loading happens in Get, so a Get has to come before the first Save. False means the data
// folder is unset or a write failed.
bool CGraphPrefStore::Save(std::int32_t type)
{
    if (type == -1)
        return SaveGraphNetDefaults();
    // A crash or a full disk part-way leaves the old file whole.
    const QString path = FilePath();
    if (path.isEmpty())
        return false;
    // The complete image is built in memory first, and the file on disk is replaced only once the
    // records have been written to the buffer.
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    const std::int32_t count = std::int32_t(m_Records.size());
    bool ok = file.write(kMagic, 4) == 4 && file.write(reinterpret_cast<const char*>(&count), 4) == 4;
    for (const auto& [key, record] : m_Records) {
        if (!ok)
            break;
        ok = record->Save(file);
    }
    return ok && ReplaceKeptFile(path, bytes);
}

// Forgets what is in memory without saving, so the next Get reads the profile and the file again.
// Pointers to per-type records obtained earlier are dangling after this.
void CGraphPrefStore::Reset()
{
    m_bLoaded = false;
    m_Records.clear();
    m_Default = GRAPH_PREF();
}

GRAPH_PREF* GetGraphPref(std::int32_t type)
{
    return g_GraphPrefs.Get(type);
}

bool SaveGraphPref(std::int32_t type)
{
    return g_GraphPrefs.Save(type);
}

// ---- Profile ----

void LoadGraphNetDefaults()
{
    // Throughout this function a member first gets its built-in value and is then offered to a
    // Read helper, which leaves it alone when the entry is missing or too short. Reversing the two
    // steps would wipe the stored setting.
    GRAPH_PREF& p = g_GraphPrefs.DefaultRecord();
    const LOGFONTA font = DefaultGraphFont();

    p.XPen = LOGPEN{PS_SOLID, POINT{1, 1}, 0};
    // Copied before ReadPen runs, so a stored XPen does not become the default for YPen. The grid
    // pens below follow the same order.
    p.YPen = p.XPen;
    p.XGridPen = LOGPEN{PS_DOT, POINT{0, 0}, 0xFF8080};
    p.YGridPen = p.XGridPen;
    ReadPen(QStringLiteral("XPen"), p.XPen);
    ReadPen(QStringLiteral("YPen"), p.YPen);
    ReadPen(QStringLiteral("XGridPen"), p.XGridPen);
    ReadPen(QStringLiteral("YGridPen"), p.YGridPen);

    p.ScalerFont = font;
    p.TitleFont = font;
    p.GMarkerFont = font;
    // LegendFont lives in its own section and is written by SaveLegendFontPref;
    // SaveGraphNetDefaults leaves it out.
    p.LegendFont = font;
    ReadFont(kNet, QStringLiteral("ScalerFont"), p.ScalerFont);
    ReadFont(kNet, QStringLiteral("TitleFont"), p.TitleFont);
    ReadFont(kNet, QStringLiteral("GMarkerFont"), p.GMarkerFont);
    ReadFont(kLegend, QStringLiteral("LegendFont"), p.LegendFont);

    p.ScalerColor = 0;
    p.ScalerBkColor = 0xFFFFFF;
    p.ScalerNXDigits = 1;
    p.ScalerNYDigits = 1;
    ReadBinary(kNet, QStringLiteral("ScalerColor"), p.ScalerColor);
    ReadBinary(kNet, QStringLiteral("ScalerBkColor"), p.ScalerBkColor);
    ReadBinary(kNet, QStringLiteral("ScalerNXDigits"), p.ScalerNXDigits);
    ReadBinary(kNet, QStringLiteral("ScalerNYDigits"), p.ScalerNYDigits);

    p.ShowTopBorder = p.ShowRightBorder = p.ShowXGrid = p.ShowYGrid = p.ShowXScalers = p.ShowYScalers = 1;
    ReadBinary(kNet, QStringLiteral("ShowTopBorder"), p.ShowTopBorder);
    ReadBinary(kNet, QStringLiteral("ShowRightBorder"), p.ShowRightBorder);
    ReadBinary(kNet, QStringLiteral("ShowXGrid"), p.ShowXGrid);
    ReadBinary(kNet, QStringLiteral("ShowYGrid"), p.ShowYGrid);
    ReadBinary(kNet, QStringLiteral("ShowXScalers"), p.ShowXScalers);
    ReadBinary(kNet, QStringLiteral("ShowYScalers"), p.ShowYScalers);

    // The m-prefixed members start from zero, not from their unprefixed namesakes: with no mXPen
    // entry, mXPen is an empty pen even if XPen is stored.
    p.mXPen = p.mYPen = p.mXGridPen = p.mYGridPen = LOGPEN{};
    p.mScalerFont = LOGFONTA{};
    p.mScalerColor = p.mScalerBkColor = 0;
    p.mScalerNXDigits = p.mScalerNYDigits = 0;
    p.mShowTopBorder = p.mShowRightBorder = p.mShowXGrid = p.mShowYGrid = p.mShowXScalers = p.mShowYScalers = 0;
    ReadPen(QStringLiteral("mXPen"), p.mXPen);
    ReadPen(QStringLiteral("mYPen"), p.mYPen);
    ReadPen(QStringLiteral("mXGridPen"), p.mXGridPen);
    ReadPen(QStringLiteral("mYGridPen"), p.mYGridPen);
    ReadFont(kNet, QStringLiteral("mScalerFont"), p.mScalerFont);
    ReadBinary(kNet, QStringLiteral("mScalerColor"), p.mScalerColor);
    ReadBinary(kNet, QStringLiteral("mScalerBkColor"), p.mScalerBkColor);
    ReadBinary(kNet, QStringLiteral("mScalerNXDigits"), p.mScalerNXDigits);
    ReadBinary(kNet, QStringLiteral("mScalerNYDigits"), p.mScalerNYDigits);
    ReadBinary(kNet, QStringLiteral("mShowTopBorder"), p.mShowTopBorder);
    ReadBinary(kNet, QStringLiteral("mShowRightBorder"), p.mShowRightBorder);
    ReadBinary(kNet, QStringLiteral("mShowXGrid"), p.mShowXGrid);
    ReadBinary(kNet, QStringLiteral("mShowYGrid"), p.mShowYGrid);
    ReadBinary(kNet, QStringLiteral("mShowXScalers"), p.mShowXScalers);
    ReadBinary(kNet, QStringLiteral("mShowYScalers"), p.mShowYScalers);

    p.MaxOffset = 0.1;
    ReadBinary(kNet, QStringLiteral("MaxOffset"), p.MaxOffset);

    p.PrintScalerFont = font;
    p.PrintTitleFont = font;
    // Same key names as the screen fonts above; the Printing section keeps the two sets apart.
    ReadFont(kPrinting, QStringLiteral("ScalerFont"), p.PrintScalerFont);
    ReadFont(kPrinting, QStringLiteral("TitleFont"), p.PrintTitleFont);
    p.ReloadMainFonts = ReadFlag(kPrinting, QStringLiteral("ReloadMainFonts"), 0);

    // These entries are plain integers, unlike the binary Show flags above. SaveGraphNetDefaults
    // must write each key in the form used here, otherwise it will not read back.
    p.bSetXStepAuto = ReadFlag(kNet, QStringLiteral("bSetXStepAuto"), 1);
    p.bSetYStepAuto = ReadFlag(kNet, QStringLiteral("bSetYStepAuto"), 1);
    p.XNGridLines = GetProfileInt(kNet, QStringLiteral("XNGridLines"), 0);
    p.YNGridLines = GetProfileInt(kNet, QStringLiteral("YNGridLines"), 0);
    p.XGridStep = 0;
    p.YGridStep = 0;
    ReadBinary(kNet, QStringLiteral("XGridStep"), p.XGridStep);
    ReadBinary(kNet, QStringLiteral("YGridStep"), p.YGridStep);
    p.ShowArrows = ReadFlag(kNet, QStringLiteral("ShowArrows"), 0);
    p.bFixedXLimits = ReadFlag(kNet, QStringLiteral("bFixedXLimits"), 0);
    p.bFixedYLimits = ReadFlag(kNet, QStringLiteral("bFixedYLimits"), 0);
    // A stored entry replaces x, y and index together, so the index set here lasts only when no
    // usable entry exists.
    p.ptFixedXLimits = CURVE_POINT{0, 0, -2};
    p.ptFixedYLimits = CURVE_POINT{0, 0, -2};
    ReadLimits(QStringLiteral("ptFixedXLimits"), p.ptFixedXLimits);
    ReadLimits(QStringLiteral("ptFixedYLimits"), p.ptFixedYLimits);
    p.dYFixedLen = 0;
    p.dYFixedLen2 = 0;
    ReadBinary(kNet, QStringLiteral("dYFixedLen"), p.dYFixedLen);
    ReadBinary(kNet, QStringLiteral("dYFixedLen2"), p.dYFixedLen2);
    p.nConstantIntervalType = GetProfileInt(kGraph, QStringLiteral("ConstantIntervalType"), 1);
}

bool SaveGraphNetDefaults()
{
    const GRAPH_PREF& p = g_GraphPrefs.DefaultRecord();
    // The &= does not short-circuit, so one failed entry does not stop the ones after it. A false
    // result can therefore mean that part of the settings was stored.
    bool ok = true;
    ok &= WritePen(QStringLiteral("XPen"), p.XPen);
    ok &= WritePen(QStringLiteral("YPen"), p.YPen);
    ok &= WritePen(QStringLiteral("XGridPen"), p.XGridPen);
    ok &= WritePen(QStringLiteral("YGridPen"), p.YGridPen);
    ok &= WriteFont(kNet, QStringLiteral("ScalerFont"), p.ScalerFont);
    ok &= WriteFont(kNet, QStringLiteral("TitleFont"), p.TitleFont);
    ok &= WriteFont(kNet, QStringLiteral("GMarkerFont"), p.GMarkerFont);
    ok &= WriteBinary(kNet, QStringLiteral("ScalerColor"), p.ScalerColor);
    ok &= WriteBinary(kNet, QStringLiteral("ScalerBkColor"), p.ScalerBkColor);
    ok &= WriteBinary(kNet, QStringLiteral("ScalerNXDigits"), p.ScalerNXDigits);
    ok &= WriteBinary(kNet, QStringLiteral("ScalerNYDigits"), p.ScalerNYDigits);
    ok &= WriteBinary(kNet, QStringLiteral("ShowTopBorder"), p.ShowTopBorder);
    ok &= WriteBinary(kNet, QStringLiteral("ShowRightBorder"), p.ShowRightBorder);
    ok &= WriteBinary(kNet, QStringLiteral("ShowXGrid"), p.ShowXGrid);
    ok &= WriteBinary(kNet, QStringLiteral("ShowYGrid"), p.ShowYGrid);
    ok &= WriteBinary(kNet, QStringLiteral("ShowXScalers"), p.ShowXScalers);
    ok &= WriteBinary(kNet, QStringLiteral("ShowYScalers"), p.ShowYScalers);
    ok &= WritePen(QStringLiteral("mXPen"), p.mXPen);
    ok &= WritePen(QStringLiteral("mYPen"), p.mYPen);
    ok &= WritePen(QStringLiteral("mXGridPen"), p.mXGridPen);
    ok &= WritePen(QStringLiteral("mYGridPen"), p.mYGridPen);
    ok &= WriteFont(kNet, QStringLiteral("mScalerFont"), p.mScalerFont);
    ok &= WriteBinary(kNet, QStringLiteral("mScalerColor"), p.mScalerColor);
    ok &= WriteBinary(kNet, QStringLiteral("mScalerBkColor"), p.mScalerBkColor);
    ok &= WriteBinary(kNet, QStringLiteral("mScalerNXDigits"), p.mScalerNXDigits);
    ok &= WriteBinary(kNet, QStringLiteral("mScalerNYDigits"), p.mScalerNYDigits);
    ok &= WriteBinary(kNet, QStringLiteral("mShowTopBorder"), p.mShowTopBorder);
    ok &= WriteBinary(kNet, QStringLiteral("mShowRightBorder"), p.mShowRightBorder);
    ok &= WriteBinary(kNet, QStringLiteral("mShowXGrid"), p.mShowXGrid);
    ok &= WriteBinary(kNet, QStringLiteral("mShowYGrid"), p.mShowYGrid);
    ok &= WriteBinary(kNet, QStringLiteral("mShowXScalers"), p.mShowXScalers);
    ok &= WriteBinary(kNet, QStringLiteral("mShowYScalers"), p.mShowYScalers);
    ok &= WriteBinary(kNet, QStringLiteral("MaxOffset"), p.MaxOffset);
    ok &= WriteFont(kPrinting, QStringLiteral("ScalerFont"), p.PrintScalerFont);
    ok &= WriteFont(kPrinting, QStringLiteral("TitleFont"), p.PrintTitleFont);
    ok &= WriteProfileInt(kPrinting, QStringLiteral("ReloadMainFonts"), p.ReloadMainFonts);
    ok &= WriteProfileInt(kNet, QStringLiteral("bSetXStepAuto"), p.bSetXStepAuto);
    ok &= WriteProfileInt(kNet, QStringLiteral("bSetYStepAuto"), p.bSetYStepAuto);
    ok &= WriteProfileInt(kNet, QStringLiteral("XNGridLines"), p.XNGridLines);
    ok &= WriteProfileInt(kNet, QStringLiteral("YNGridLines"), p.YNGridLines);
    ok &= WriteBinary(kNet, QStringLiteral("XGridStep"), p.XGridStep);
    ok &= WriteBinary(kNet, QStringLiteral("YGridStep"), p.YGridStep);
    ok &= WriteProfileInt(kNet, QStringLiteral("ShowArrows"), p.ShowArrows);
    ok &= WriteProfileInt(kNet, QStringLiteral("bFixedXLimits"), p.bFixedXLimits);
    ok &= WriteProfileInt(kNet, QStringLiteral("bFixedYLimits"), p.bFixedYLimits);
    ok &= WriteLimits(QStringLiteral("ptFixedXLimits"), p.ptFixedXLimits);
    ok &= WriteLimits(QStringLiteral("ptFixedYLimits"), p.ptFixedYLimits);
    ok &= WriteBinary(kNet, QStringLiteral("dYFixedLen"), p.dYFixedLen);
    ok &= WriteBinary(kNet, QStringLiteral("dYFixedLen2"), p.dYFixedLen2);
    return ok;
}

// Writes the profile entry alone; records in memory, the default included, keep their font.
bool SaveLegendFontPref(const LOGFONTA& font)
{
    return WriteFont(kLegend, QStringLiteral("LegendFont"), font);
}

// SaveGraphNetDefaults writes the same entry from the default record, so a caller has to set
// GMarkerFont there too, or the next save of the defaults puts the old font back.
bool SaveMarkerFontPref(const LOGFONTA& font)
{
    return WriteFont(kNet, QStringLiteral("GMarkerFont"), font);
}

// Defaults are given as text so that a missing entry goes through the same parsing as a stored
// one: without WidthMul, ".33" is parsed to 0.33. The values are not range-checked here.
MEGAZOOM_PREF LoadMegaZoomPref()
{
    MEGAZOOM_PREF m;
    m.nZoom = IniProfile::ParseInt(GetProfileString(kMegaZoom, QStringLiteral("Zoom"), QStringLiteral("4")), 0);
    m.dWidthMul = TextToDouble(GetProfileString(kMegaZoom, QStringLiteral("WidthMul"), QStringLiteral(".33")));
    m.dHeightMul = TextToDouble(GetProfileString(kMegaZoom, QStringLiteral("HeightMul"), QStringLiteral(".6")));
    m.nXOffset = IniProfile::ParseInt(GetProfileString(kMegaZoom, QStringLiteral("XOffset"), QStringLiteral("10")), 0);
    m.nYOffset = IniProfile::ParseInt(GetProfileString(kMegaZoom, QStringLiteral("YOffset"), QStringLiteral("10")), 0);
    return m;
}

// Stores the numbers as text, the form LoadMegaZoomPref parses, and tries the remaining entries
// even after one fails.
bool SaveMegaZoomPref(const MEGAZOOM_PREF& m)
{
    bool ok = true;
    ok &= WriteProfileString(kMegaZoom, QStringLiteral("Zoom"), QString::number(m.nZoom));
    ok &= WriteProfileString(kMegaZoom, QStringLiteral("WidthMul"), DoubleToText(m.dWidthMul));
    ok &= WriteProfileString(kMegaZoom, QStringLiteral("HeightMul"), DoubleToText(m.dHeightMul));
    ok &= WriteProfileString(kMegaZoom, QStringLiteral("XOffset"), QString::number(m.nXOffset));
    ok &= WriteProfileString(kMegaZoom, QStringLiteral("YOffset"), QString::number(m.nYOffset));
    return ok;
}
