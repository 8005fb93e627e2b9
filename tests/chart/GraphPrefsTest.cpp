/*
 * Exercises the store of graph preferences against real files in a temporary folder. The record
 * for type -1 is kept in the profile, while records for other types go to graphdata.dat, an 8-byte
 * header followed by tagged records. Most cases follow one path: fetch a record with GetGraphPref,
 * edit it in place through the pointer, save it, Reset the store and fetch again, so that the
 * values must come from disk. The store, the data folder and the profile path are globals, so the
 * fixture redirects all three before a case and puts them back after it.
 */
#include "chart/GraphPrefs.h"
#include "framework/core/AppServices.h"
#include "framework/core/Profile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A private data folder and profile for each case, and a store that has not loaded yet.
class ChartGraphPrefs : public ::testing::Test {
protected:
    // The old folder and profile path are kept before either is redirected, since TearDown
    // restores from these copies.
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        m_SavedFolder = g_strDataFolder;
        m_SavedProfile = AppProfilePath();
        g_strDataFolder = m_Dir.path();
        SetAppProfilePath(m_Dir.filePath(QStringLiteral("Mirvane.ini")));
        // With the store emptied, the first GetGraphPref of the case loads from the folder and
        // profile set just above, not from what an earlier case left in memory.
        g_GraphPrefs.Reset();
    }
    void TearDown() override
    {
        g_GraphPrefs.Reset();
        g_strDataFolder = m_SavedFolder;
        SetAppProfilePath(m_SavedProfile);
    }
    QString DataFile() const { return m_Dir.filePath(QStringLiteral("graphdata.dat")); }
    // The file is closed when the local QFile goes out of scope, so the bytes are on disk before
    // the store reads them. A failed ASSERT leaves only this helper, not the test that called it.
    void WriteFile(const QByteArray& bytes) const
    {
        QFile file(DataFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Deletes the folder and its contents when the fixture is destroyed, which is after TearDown
    // has pointed the globals elsewhere.
    QTemporaryDir m_Dir;
    QString m_SavedFolder;
    QString m_SavedProfile;
};

bool SameFont(const LOGFONTA& a, const LOGFONTA& b)
{
    // Compares all the bytes, including those of the face name after its terminator, so two fonts
    // with equal names but different leftovers there count as different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SamePen(const LOGPEN& a, const LOGPEN& b)
{
    // The width is a POINT, so its y takes part too: {1, 1} and {1, 0} are different pens here.
    return a.lopnStyle == b.lopnStyle && a.lopnWidth == b.lopnWidth && a.lopnColor == b.lopnColor;
}

// Every field the file holds.
void ExpectSameFileFields(const GRAPH_PREF& a, const GRAPH_PREF& b)
{
    EXPECT_EQ(a.nType, b.nType);
    EXPECT_TRUE(SamePen(a.XPen, b.XPen));
    EXPECT_TRUE(SamePen(a.YPen, b.YPen));
    EXPECT_TRUE(SamePen(a.XGridPen, b.XGridPen));
    EXPECT_TRUE(SamePen(a.YGridPen, b.YGridPen));
    EXPECT_TRUE(SameFont(a.ScalerFont, b.ScalerFont));
    EXPECT_EQ(a.ScalerColor, b.ScalerColor);
    EXPECT_EQ(a.ScalerBkColor, b.ScalerBkColor);
    EXPECT_EQ(a.ScalerNXDigits, b.ScalerNXDigits);
    EXPECT_EQ(a.ScalerNYDigits, b.ScalerNYDigits);
    EXPECT_EQ(a.ShowXGrid, b.ShowXGrid);
    EXPECT_EQ(a.ShowYGrid, b.ShowYGrid);
    EXPECT_EQ(a.ShowTopBorder, b.ShowTopBorder);
    EXPECT_EQ(a.ShowRightBorder, b.ShowRightBorder);
    EXPECT_EQ(a.ShowXScalers, b.ShowXScalers);
    EXPECT_EQ(a.ShowYScalers, b.ShowYScalers);
    EXPECT_EQ(a.ShowArrows, b.ShowArrows);
    EXPECT_TRUE(SameFont(a.TitleFont, b.TitleFont));
    EXPECT_TRUE(SameFont(a.LegendFont, b.LegendFont));
    EXPECT_EQ(a.nReserved, b.nReserved);
    EXPECT_EQ(a.bSetXStepAuto, b.bSetXStepAuto);
    EXPECT_EQ(a.bSetYStepAuto, b.bSetYStepAuto);
    // Doubles are compared exactly: neither the file nor the profile may lose a bit of them.
    EXPECT_EQ(a.XGridStep, b.XGridStep);
    EXPECT_EQ(a.YGridStep, b.YGridStep);
    EXPECT_EQ(a.XNGridLines, b.XNGridLines);
    EXPECT_EQ(a.YNGridLines, b.YNGridLines);
    EXPECT_EQ(a.bFixedXLimits, b.bFixedXLimits);
    EXPECT_EQ(a.bFixedYLimits, b.bFixedYLimits);
    EXPECT_EQ(a.ptFixedXLimits.x, b.ptFixedXLimits.x);
    EXPECT_EQ(a.ptFixedXLimits.y, b.ptFixedXLimits.y);
    EXPECT_EQ(a.ptFixedXLimits.index, b.ptFixedXLimits.index);
    EXPECT_EQ(a.ptFixedYLimits.x, b.ptFixedYLimits.x);
    EXPECT_EQ(a.ptFixedYLimits.y, b.ptFixedYLimits.y);
    EXPECT_EQ(a.dYFixedLen, b.dYFixedLen);
    EXPECT_EQ(a.dYFixedLen2, b.dYFixedLen2);
    EXPECT_TRUE(SameFont(a.GMarkerFont, b.GMarkerFont));
}

LOGFONTA Font(int height, const char* face)
{
    LOGFONTA f;
    f.lfHeight = height;
    f.lfWeight = 700;
    f.lfItalic = 1;
    f.lfCharSet = 204;
    // strncpy fills the rest of the copied range with zeros, which SameFont depends on because it
    // compares the bytes after the name as well.
    std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
    return f;
}

// Gives a record values unlike the defaults. The seed changes only the X pen, the height of the
// scale font and ScalerNYDigits, which is enough to tell two records apart: seed 3 gives width 5,
// colour 0x010206, height -15 and 3 digits, seed 12 gives width 14 and height -24. nType is left
// alone, so the store or the caller must set it.
void Fill(GRAPH_PREF& p, int seed)
{
    p.XPen = LOGPEN{PS_DASH, POINT{2 + seed, 1}, 0x010203u + seed};
    p.YPen = LOGPEN{PS_DOT, POINT{3, 0}, 0x040506};
    p.XGridPen = LOGPEN{PS_DASHDOT, POINT{1, 1}, 0x0708};
    p.YGridPen = LOGPEN{PS_SOLID, POINT{4, 4}, 0x090A0B};
    p.ScalerFont = Font(-12 - seed, "Tahoma");
    p.ScalerColor = 0x112233;
    p.ScalerBkColor = 0x445566;
    p.ScalerNXDigits = 3;
    p.ScalerNYDigits = seed;
    p.ShowXGrid = 0;
    p.ShowArrows = 1;
    p.ShowXScalers = 1;
    p.TitleFont = Font(20, "Courier New");
    p.LegendFont = Font(9, "Verdana");
    p.nReserved = 77;
    p.bSetXStepAuto = 1;
    p.XGridStep = 0.25;
    p.YGridStep = 1e6;
    p.XNGridLines = 4;
    p.YNGridLines = -2;
    p.bFixedXLimits = 1;
    p.ptFixedXLimits = CURVE_POINT{-1.5, 2.5, 7};
    p.ptFixedYLimits = CURVE_POINT{10, 20, -2};
    p.dYFixedLen = 3.5;
    p.dYFixedLen2 = -0.5;
    p.GMarkerFont = Font(11, "Arial");
}

// With no profile file present, the fetch must still give a usable record, filled field by field
// with the defaults checked below.
TEST_F(ChartGraphPrefs, EmptyProfileGivesTheDefaults)
{
    const GRAPH_PREF& p = *GetGraphPref(-1);
    EXPECT_EQ(p.nType, -1);
    const LOGFONTA font = DefaultGraphFont();
    EXPECT_EQ(font.lfHeight, 14);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfCharSet, 204);
    EXPECT_STREQ(font.lfFaceName, "Arial");
    for (const LOGFONTA* f : {&p.ScalerFont, &p.TitleFont, &p.GMarkerFont, &p.LegendFont, &p.PrintScalerFont,
                              &p.PrintTitleFont})
        EXPECT_TRUE(SameFont(*f, font));
    EXPECT_TRUE(SamePen(p.XPen, LOGPEN{PS_SOLID, POINT{1, 1}, 0}));
    EXPECT_TRUE(SamePen(p.YPen, LOGPEN{PS_SOLID, POINT{1, 1}, 0}));
    // A COLORREF holds red in its lowest byte, so 0xFF8080 is a light blue.
    EXPECT_TRUE(SamePen(p.XGridPen, LOGPEN{PS_DOT, POINT{0, 0}, 0xFF8080}));
    EXPECT_TRUE(SamePen(p.YGridPen, LOGPEN{PS_DOT, POINT{0, 0}, 0xFF8080}));
    EXPECT_EQ(p.ScalerNXDigits, 1);
    EXPECT_EQ(p.ScalerNYDigits, 1);
    EXPECT_EQ(p.ScalerBkColor, 0xFFFFFFu);
    EXPECT_EQ(p.bSetXStepAuto, 1);
    EXPECT_EQ(p.bSetYStepAuto, 1);
    EXPECT_EQ(p.nConstantIntervalType, 1);
    EXPECT_EQ(p.MaxOffset, 0.1);
    EXPECT_EQ(p.ShowTopBorder, 1);
    EXPECT_EQ(p.ShowArrows, 0);
    EXPECT_EQ(p.ptFixedXLimits.index, -2);
    // The m-prefixed digit count starts at 0, unlike ScalerNXDigits, which starts at 1.
    EXPECT_EQ(p.mScalerNXDigits, 0);
}

TEST_F(ChartGraphPrefs, DefaultRecordRoundTripsThroughTheProfile)
{
    GRAPH_PREF& p = *GetGraphPref(-1);
    Fill(p, 1);
    p.mXPen = LOGPEN{PS_DASH, POINT{5, 5}, 0xABCDEF};
    p.mScalerFont = Font(-8, "Arial");
    p.mScalerNYDigits = 4;
    p.mShowYGrid = 1;
    p.MaxOffset = 0.375;
    p.ReloadMainFonts = 1;
    p.PrintScalerFont = Font(30, "Arial Black");
    p.PrintTitleFont = Font(31, "Arial Narrow");
    // A copy, not a reference: p refers to the store's own record, and the comparison needs values
    // that do not change with the store.
    const GRAPH_PREF written = p;
    ASSERT_TRUE(SaveGraphPref(-1));
    // Written separately by the font commands.
    ASSERT_TRUE(SaveLegendFontPref(written.LegendFont));
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("Graph"), QStringLiteral("ConstantIntervalType"), 3));

    // Binary entries are letters only, two per byte.
    const QString pen = GetProfileString(QStringLiteral("Graph Net"), QStringLiteral("XPen"));
    // A pen image is 16 bytes, 4 for the style, 8 for the width and 4 for the colour, and two
    // letters per byte make 32.
    EXPECT_EQ(pen.size(), 32);
    EXPECT_FALSE(pen.contains(QRegularExpression(QStringLiteral("[0-9]"))));

    // Without this the next fetch would return the record still in memory and the profile would
    // not be tested.
    g_GraphPrefs.Reset();
    const GRAPH_PREF& r = *GetGraphPref(-1);
    GRAPH_PREF expected = written;
    expected.nReserved = 0;   // not in the profile
    ExpectSameFileFields(r, expected);
    EXPECT_TRUE(SamePen(r.mXPen, written.mXPen));
    EXPECT_TRUE(SameFont(r.mScalerFont, written.mScalerFont));
    EXPECT_EQ(r.mScalerNYDigits, 4);
    EXPECT_EQ(r.mShowYGrid, 1);
    EXPECT_EQ(r.MaxOffset, 0.375);
    EXPECT_EQ(r.ReloadMainFonts, 1);
    EXPECT_TRUE(SameFont(r.PrintScalerFont, written.PrintScalerFont));
    EXPECT_TRUE(SameFont(r.PrintTitleFont, written.PrintTitleFont));
    EXPECT_EQ(r.nConstantIntervalType, 3);
}

TEST_F(ChartGraphPrefs, ReadsAProfileWrittenByTheOriginalProgram)
{
    // Binary entries as the class library writes them: 'A' + low nibble, 'A' + high nibble.
    QFile ini(AppProfilePath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The section is in lower case here but is looked up as "Graph Net", so names must match
    // regardless of case. Each letter pair gives a byte, low nibble first, and the bytes are
    // little-endian: CAAAAAAA is 2 (PS_DOT), DAAAAAAA is 3, and DDCCBBAA is 33 22 11 00, the
    // colour 0x00112233. A one-byte field such as ShowXGrid takes two letters, while bSetYStepAuto
    // and XNGridLines are plain numbers.
    ini.write("[graph net]\r\n"
              "XPen=CAAAAAAADAAAAAAAEAAAAAAADDCCBBAA\r\n"
              "ScalerNYDigits=DAAAAAAA\r\n"
              "ShowXGrid=AA\r\n"
              "bSetYStepAuto=0\r\n"
              "XNGridLines=5\r\n"
              "[Graph]\r\n"
              "ConstantIntervalType=2\r\n");
    // Closing flushes the text, so the profile reader sees all of it.
    ini.close();
    const GRAPH_PREF& p = *GetGraphPref(-1);
    EXPECT_TRUE(SamePen(p.XPen, LOGPEN{PS_DOT, POINT{3, 4}, 0x00112233}));
    EXPECT_EQ(p.ScalerNYDigits, 3);
    EXPECT_EQ(p.ShowXGrid, 0);
    EXPECT_EQ(p.bSetYStepAuto, 0);
    EXPECT_EQ(p.XNGridLines, 5);
    EXPECT_EQ(p.nConstantIntervalType, 2);
    EXPECT_EQ(p.ScalerNXDigits, 1);   // missing: the default
}

TEST_F(ChartGraphPrefs, ShortBinaryEntryKeepsTheDefault)
{
    // Four letters decode to 2 bytes where a font image needs 60. The entry must be dropped whole,
    // as copying the part that is there would leave a font mixed from two sources.
    ASSERT_TRUE(WriteProfileString(QStringLiteral("Graph Net"), QStringLiteral("ScalerFont"), QStringLiteral("ABCD")));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("Graph Net"), QStringLiteral("MaxOffset"), QStringLiteral("on")));
    const GRAPH_PREF& p = *GetGraphPref(-1);
    EXPECT_TRUE(SameFont(p.ScalerFont, DefaultGraphFont()));
    EXPECT_EQ(p.MaxOffset, 0.1);
}

// Saving type 3 writes type 12 as well: the file is rewritten with all the records, and the
// expected size counts two of them after the 8-byte header.
TEST_F(ChartGraphPrefs, FileRoundTripsEveryRecord)
{
    Fill(*GetGraphPref(3), 3);
    Fill(*GetGraphPref(12), 12);
    const GRAPH_PREF a = *GetGraphPref(3);
    const GRAPH_PREF b = *GetGraphPref(12);
    ASSERT_TRUE(SaveGraphPref(3));
    EXPECT_EQ(QFileInfo(DataFile()).size(), 8 + 2 * GRAPH_PREF::kRecordSizeV1);

    g_GraphPrefs.Reset();
    EXPECT_EQ(GetGraphPref(-1)->nType, -1);   // loads the store
    // The default record is not among Records(), so fetching type -1 first leaves the count at the
    // two records from the file.
    ASSERT_EQ(g_GraphPrefs.Records().size(), 2u);
    ExpectSameFileFields(*GetGraphPref(3), a);
    ExpectSameFileFields(*GetGraphPref(12), b);
}

TEST_F(ChartGraphPrefs, RecordImageIsByteExact)
{
    GRAPH_PREF p = GRAPH_PREF::ForStore();
    // Four different bytes, so that a wrong byte order shows: the file must hold 04 03 02 01 right
    // after the tag.
    p.nType = 0x01020304;
    p.XPen = LOGPEN{2, POINT{3, 4}, 0x00112233};
    p.ptFixedXLimits = CURVE_POINT{1.0, 2.0, -2};
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(p.Save(buffer));
    const QByteArray bytes = buffer.data();
    ASSERT_EQ(bytes.size(), GRAPH_PREF::kRecordSizeV1);
    EXPECT_EQ(bytes.left(6), QByteArray("V1\x04\x03\x02\x01", 6));
    // The length is given because the literal holds zero bytes, at which a plain string conversion
    // would stop.
    EXPECT_EQ(bytes.mid(6, 16), QByteArray("\x02\0\0\0\x03\0\0\0\x04\0\0\0\x33\x22\x11\0", 16));
    // ptFixedXLimits: after tag 2, type 4, pens 64, font 60, colours 8, digits 8, shows 7,
    // fonts 120, reserved 4, auto 2, steps 16, lines 8, fixed bytes 2 = offset 305.
    double lower = 0;
    // Offset 305 is not aligned for a double, so the value is copied out rather than read through
    // a cast pointer.
    std::memcpy(&lower, bytes.constData() + 305, 8);
    EXPECT_EQ(lower, 1.0);
    std::int32_t index = 0;
    std::memcpy(&index, bytes.constData() + 321, 4);
    EXPECT_EQ(index, -2);
    // The index ends at 325 and four zero bytes fill the point up to 24, so the same record gives
    // the same bytes on each save.
    EXPECT_EQ(bytes.mid(325, 4), QByteArray(4, '\0'));

    // Saving left the position at the end, where Load would find nothing to read.
    buffer.seek(0);
    GRAPH_PREF back = GRAPH_PREF::ForStore();
    ASSERT_TRUE(back.Load(buffer));
    ExpectSameFileFields(back, p);
}

TEST_F(ChartGraphPrefs, DamagedFontHeightsAreReadWithinBounds)
{
    // Font heights sit at offset 0 of each font image: the scale font at 2 + 4 + 64.
    GRAPH_PREF p = GRAPH_PREF::ForStore();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(p.Save(buffer));
    QByteArray bytes = buffer.data();
    // The smallest int has no positive counterpart in 32 bits, so code that negates it before
    // limiting it would overflow. The other value is simply far too large.
    for (const std::int32_t height : {std::numeric_limits<std::int32_t>::min(), 1000000000}) {
        SCOPED_TRACE(height);
        std::memcpy(bytes.data() + 70, &height, 4);
        QBuffer damaged(&bytes);
        damaged.open(QIODevice::ReadOnly);
        GRAPH_PREF back = GRAPH_PREF::ForStore();
        // A height out of bounds does not reject the record: Load succeeds, brings the size within
        // 1000 and keeps the sign, as the next two checks show.
        ASSERT_TRUE(back.Load(damaged));
        EXPECT_LE(std::abs(back.ScalerFont.lfHeight), 1000);
        EXPECT_EQ(back.ScalerFont.lfHeight < 0, height < 0);
    }
}

// An older record is the leading part of a V1 record with '0' as the second tag character. The
// test makes one by cutting and retagging a saved record, loads it through the store, and expects
// the next save to write the longer form.
TEST_F(ChartGraphPrefs, V0RecordLeavesMarkerFontAndIsWrittenBackAsV1)
{
    GRAPH_PREF source = GRAPH_PREF::ForStore();
    Fill(source, 1);
    source.nType = 5;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    source.Save(buffer);
    QByteArray v0 = buffer.data().left(GRAPH_PREF::kRecordSizeV0);
    v0[1] = '0';
    // The header is the four magic characters and a little-endian count, here 1. The length 8 is
    // passed because the count contains zero bytes.
    QByteArray file("#GRD\x01\0\0\0", 8);
    WriteFile(file + v0);

    GRAPH_PREF* p = GetGraphPref(5);
    EXPECT_EQ(p->dYFixedLen2, source.dYFixedLen2);
    EXPECT_TRUE(SameFont(p->GMarkerFont, LOGFONTA{}));   // left as the store made it
    ASSERT_TRUE(SaveGraphPref(5));
    EXPECT_EQ(QFileInfo(DataFile()).size(), 8 + GRAPH_PREF::kRecordSizeV1);
}

TEST_F(ChartGraphPrefs, BadMagicIsIgnored)
{
    QByteArray bytes("#GRX\x01\0\0\0", 8);
    bytes.append(QByteArray(GRAPH_PREF::kRecordSizeV1, 'V'));
    WriteFile(bytes);
    // Fetching any record triggers the load; type -1 is used because it adds nothing to Records().
    GetGraphPref(-1);
    EXPECT_TRUE(g_GraphPrefs.Records().empty());
}

TEST_F(ChartGraphPrefs, TruncatedFileWithHugeCountKeepsEarlierRecords)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    for (int type : {1, 2}) {
        GRAPH_PREF p = GRAPH_PREF::ForStore();
        p.nType = type;
        p.XNGridLines = type * 10;
        p.Save(buffer);
    }
    // The count reads as 2147483647 while the file holds two whole records, so loading must end at
    // the first read that fails and must not rely on the count.
    QByteArray bytes("#GRD\xff\xff\xff\x7f", 8);
    bytes += buffer.data();
    bytes += buffer.data().left(100);   // a third record cut short
    WriteFile(bytes);
    EXPECT_EQ(GetGraphPref(2)->XNGridLines, 20);
    // The cut record starts as a second copy of type 1 and ends before XNGridLines, so a value of
    // 10 shows that the partial copy did not replace the whole one.
    EXPECT_EQ(GetGraphPref(1)->XNGridLines, 10);
    EXPECT_EQ(g_GraphPrefs.Records().size(), 2u);
}

// The length of a record depends on its tag, so after an unknown tag the reader cannot tell where
// the next one starts. The record for type 6 is intact and within the count of 3, yet it must not
// be loaded.
TEST_F(ChartGraphPrefs, UnknownTagEndsTheList)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    GRAPH_PREF p = GRAPH_PREF::ForStore();
    p.nType = 4;
    p.Save(buffer);
    QByteArray bad = buffer.data();
    bad[0] = 'X';
    GRAPH_PREF q = GRAPH_PREF::ForStore();
    q.nType = 6;
    QBuffer second;
    second.open(QIODevice::ReadWrite);
    q.Save(second);
    WriteFile(QByteArray("#GRD\x03\0\0\0", 8) + buffer.data() + bad + second.data());
    GetGraphPref(-1);
    ASSERT_EQ(g_GraphPrefs.Records().size(), 1u);
    EXPECT_EQ(g_GraphPrefs.Records().begin()->first, 4);
}

// The first fetch of a new type copies the default record as it stands in memory, including edits
// not yet saved. Later fetches return the same pointer, so callers may go on editing through it.
TEST_F(ChartGraphPrefs, NewTypeCopiesDefaultAndStaysTheSameRecord)
{
    GetGraphPref(-1)->ScalerNXDigits = 4;
    GRAPH_PREF* seven = GetGraphPref(7);
    EXPECT_EQ(seven->nType, 7);
    EXPECT_EQ(seven->ScalerNXDigits, 4);
    EXPECT_EQ(GetGraphPref(7), seven);
    EXPECT_EQ(GetGraphPref(-1)->nType, -1);
}

TEST_F(ChartGraphPrefs, SaveGoesThroughTemporaryFileAndFailsWithoutFolder)
{
    GetGraphPref(1)->XNGridLines = 1;
    ASSERT_TRUE(SaveGraphPref(1));
    // The lambda closes the file before the next save, so no open handle can get in the way of
    // replacing it.
    const QByteArray before = [&] {
        QFile f(DataFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // This folder does not exist, so the save cannot create its file and must report false,
    // leaving the earlier file as it was.
    g_strDataFolder = m_Dir.filePath(QStringLiteral("gone"));
    EXPECT_FALSE(SaveGraphPref(1));
    g_strDataFolder = m_Dir.path();
    QFile f(DataFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The pattern and the Hidden flag also catch a leftover file whose name merely begins with
    // that of the data file.
    const QStringList left = QDir(m_Dir.path()).entryList({QStringLiteral("graphdata*")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("graphdata.dat")}) << "no temporary file left";
}

// These settings are read from the profile on each call, so no Reset is needed between saving and
// loading.
TEST_F(ChartGraphPrefs, MegaZoomDefaultsAndRoundTrip)
{
    const MEGAZOOM_PREF d = LoadMegaZoomPref();
    EXPECT_EQ(d.nZoom, 4);
    EXPECT_DOUBLE_EQ(d.dWidthMul, 0.33);
    EXPECT_DOUBLE_EQ(d.dHeightMul, 0.6);
    EXPECT_EQ(d.nXOffset, 10);
    EXPECT_EQ(d.nYOffset, 10);
    ASSERT_TRUE(SaveMegaZoomPref(MEGAZOOM_PREF{3, 0.5, 0.25, -4, 12}));
    const MEGAZOOM_PREF r = LoadMegaZoomPref();
    EXPECT_EQ(r.nZoom, 3);
    EXPECT_DOUBLE_EQ(r.dWidthMul, 0.5);
    EXPECT_DOUBLE_EQ(r.dHeightMul, 0.25);
    EXPECT_EQ(r.nXOffset, -4);
    EXPECT_EQ(r.nYOffset, 12);
    // Hand-written texts with a decimal comma read the same.
    WriteProfileString(QStringLiteral("MegaZoom"), QStringLiteral("WidthMul"), QStringLiteral(",75"));
    EXPECT_DOUBLE_EQ(LoadMegaZoomPref().dWidthMul, 0.75);
}

TEST_F(ChartGraphPrefs, NoDataFolderReadsNoFile)
{
    // An empty folder must give an empty path. A bare file name would instead be taken relative to
    // the working directory. Fetching still has to work, and only saving reports failure.
    g_strDataFolder.clear();
    EXPECT_TRUE(CGraphPrefStore::FilePath().isEmpty());
    GetGraphPref(3);
    EXPECT_FALSE(SaveGraphPref(3));
}

}   // namespace
