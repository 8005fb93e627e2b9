// Specifications, their values and side records as byte images; the value-type rule, the unit
// conversion and the error function as tables. No server: value types fall back to their own
// kinds.

#include "RecordBytes.h"

#include "dbmodel/CombinedDocument.h"
#include "dbmodel/Specifications.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The variable exists only so that the call runs during static initialisation, because
// environments must be registered before RUN_ALL_TESTS. GoogleTest takes ownership of the object,
// so nothing here deletes it.
const auto* const g_profile = ::testing::AddGlobalTestEnvironment(new RecordProfileEnvironment);

// Documents that load without a server: every Id has a row.
class PlainDocument : public RM_BASEDOC {
public:
    QString GetTableName() const override { return QStringLiteral("plain_docs"); }
    bool Load(uint32_t id, bool) override
    {
        Id = id;
        return true;
    }
};

// The bool is ignored; it is there only because the function must match the
// CombinedDocumentFactory signature.
std::unique_ptr<RM_BASEDOC> MakePlain(bool)
{
    return std::make_unique<PlainDocument>();
}

// Swaps the document factory for the time of one test, so that creating a document reference
// yields a PlainDocument. A test then only has to fill the document list, read a blob and compare
// flags or saved bytes.
class SpecificationTest : public ::testing::Test {
protected:
    // The setter returns the factory it replaces. TearDown puts that one back, since the factory
    // is global and would otherwise stay in place for tests that run later in the same program.
    void SetUp() override { m_previous = SetCombinedDocumentFactory(MakePlain); }
    void TearDown() override { SetCombinedDocumentFactory(m_previous); }

    // Three documents with Ids 100, 101, 102.
    static void AddDocuments(RM_SPEC& spec)
    {
        // The order matters as much as the Ids: position 0 is Id 100 and position 2 is Id 102, and
        // the marker tests rely on both ways of addressing a document.
        for (uint32_t id : {100u, 101u, 102u})
            spec.Documents.m_items.push_back(CreateRmDocumentRef(id, 0));
    }
    static std::vector<int> Flags(const RM_SPEC& spec, bool second = false)
    {
        std::vector<int> flags;
        // Reads the flags in list order, so a result such as {0, 0, 1} says that the third
        // document is marked.
        for (const RM_COMBINEDDOCUMENT* handle : spec.Documents.m_items)
            flags.push_back(second ? handle->m_document->m_secondReferenceFlag : handle->m_document->m_referenceFlag);
        return flags;
    }

    CombinedDocumentFactory m_previous = nullptr;
};

// A specification as a writer of that version laid it down, with recognisable values, the
// given coded values, marker list A and one child (itself childless) from version 7.
QByteArray SpecBlob(int version, const std::vector<float>& coded, const std::vector<uint32_t>& markers,
                    bool withChild = true, double real2 = -1.0)
{
    // Builds the record in four pieces that are joined at the end: the header with the coded
    // values, the fields of versions 0 to 6, the child block, and the fields from version 8 on.
    // Each gate only adds bytes, so a lower version gives a shorter record with the same order.
    Bytes b;
    Tag(b, version).u32(uint32_t(coded.size()));
    QByteArray bytes = b;
    // The values are laid down as version 8 records whatever the version of the specification
    // around them, because each nested record carries its own tag and version.
    for (float value : coded)
        bytes.append(SpecValueBlob(8, 1, 2, value));
    Bytes rest;
    rest.u32(5);
    if (version >= 1)
        rest.u8(2);
    if (version >= 2)
        rest.u32(6).str(QStringLiteral("s3"));
    if (version >= 3)
        rest.u16(1).str(QStringLiteral("line"));
    if (version >= 4) {
        // The count goes before the entries, so an empty marker list still takes up its four
        // bytes.
        rest.str(QStringLiteral("s5")).u32(uint32_t(markers.size()));
        for (uint32_t marker : markers)
            rest.u32(marker);
        rest.u32(0);
    }
    if (version >= 5)
        F32(rest, 0.5f);
    // The 16-bit 1 is the count for the single Id 77, which the reading test expects in
    // Blocked.m_ids1 from version 6 on.
    if (version >= 6)
        rest.u8('1').u16(1).u32(77).u16(0);
    QByteArray tail = rest;
    if (version >= 7) {
        Bytes refs;
        // The last number is the count of children. The nested call passes false for withChild,
        // writes a count of 0 there and so ends the recursion after one level.
        refs.u32(21).u32(31).u32(withChild ? 1 : 0);
        tail.append(refs.data());
        // The child has the same version as its parent but no coded values and no markers. It
        // takes real2 along, so one argument changes the number in both records.
        if (withChild)
            tail.append(SpecBlob(version, {}, {}, false, real2));
    }
    Bytes end;
    if (version >= 8)
        end.u32(4);
    if (version >= 9)
        end.str(QStringLiteral("s7"));
    if (version >= 11) {
        // There is no gate for version 10, since that version adds no bytes and only changes what
        // the markers mean. real2 is a parameter because reading does not keep a stored -1: it
        // becomes Real1, here 1.25, and a saved record then holds 1.25 in that place.
        end.f64(1.25).f64(real2).f64(3.25).u32(70).u8(9);
    }
    // The child's text is laid down by the parent, behind all of the parent's own fields, and not
    // inside the child's record. A childless record therefore ends without it.
    if (version >= 12 && withChild)
        end.str(QStringLiteral("child"));
    return bytes + tail + end.data();
}

TEST_F(SpecificationTest, SpecValueReadsEachGateVersion)
{
    // The rows also fix what a short record yields for fields it does not hold. Version 0 must
    // give 2.0 for Real3, 100 for Number5 and 0.33 for the real of BlockB, while version 5 brings
    // its own 3.5, 55 and 0.75 but still no Text3 and no RefId1.
    struct Case {
        int version;
        size_t points;
        size_t parValues;
        uint8_t flag4;
        float real3;
        int32_t number5;
        double blockBReal;
        const char* text3;
        int32_t refId1;
        const char* methodText;
    } cases[] = {
        {0, 0, 0, 1, 2.0f, 100, 0.33, "", -1, ""},
        {5, 1, 1, 0, 3.5f, 55, 0.75, "", -1, ""},
        {8, 1, 1, 0, 3.5f, 55, 0.75, "t3", 11, "m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RM_SPECVALUE value;
        ASSERT_TRUE(ReadBlob(value, SpecValueBlob(c.version)));
        EXPECT_EQ(value.Group, 1);
        EXPECT_EQ(value.Kind, 2);
        EXPECT_EQ(value.Real1, 1.5f);
        EXPECT_EQ(value.Number2, 8);
        EXPECT_EQ(value.Text1, QStringLiteral("t1"));
        EXPECT_EQ(value.Number3, 9);
        EXPECT_EQ(value.BlockA.Value, 3);
        EXPECT_EQ(value.Points.size(), c.points);
        EXPECT_EQ(value.ParValues.size(), c.parValues);
        EXPECT_EQ(value.Flag4, c.flag4);
        EXPECT_EQ(value.Real3, c.real3);
        EXPECT_EQ(value.Number5, c.number5);
        EXPECT_EQ(value.BlockB.Real, c.blockBReal);
        EXPECT_EQ(value.Text3, QString::fromLatin1(c.text3));
        EXPECT_EQ(value.RefId1, c.refId1);
        EXPECT_EQ(value.Method.Text1, QString::fromLatin1(c.methodText));
        // Whatever was read, the writer lays down version 8, which reads back the same.
        RM_SPECVALUE again;
        ASSERT_TRUE(ReadBlob(again, WriteBlob(value)));
        // Comparing the bytes of two writes covers every written field without an equality
        // operator on the record. A field lost on reading shows up as a difference in the second
        // image.
        EXPECT_EQ(Hex(WriteBlob(again)), Hex(WriteBlob(value)));
    }
}

TEST_F(SpecificationTest, SpecValueWritesGoldenBytes)
{
    // The values repeat what SpecValueBlob(8) lays down, so the two must be changed together. Most
    // numbers differ from each other, which makes two swapped fields visible in the hex text.
    RM_SPECVALUE value;
    value.Group = 1;
    value.Kind = 2;
    value.Real1 = 1.5f;
    value.Real2 = 2.5f;
    value.Number1 = 7;
    value.Number2 = 8;
    value.Text1 = QStringLiteral("t1");
    value.Number3 = 9;
    value.BlockA.Value = 3;
    value.Flag2 = value.Flag3 = 1;
    value.Points = {0.25};
    value.ParValues = {{4, QStringLiteral("p")}};
    value.Flag4 = 0;
    value.Real3 = 3.5f;
    value.Flag1 = 1;
    value.Number5 = 55;
    value.BlockB.Value = 6;
    value.BlockB.Real = 0.75;
    value.Text2 = QStringLiteral("t2");
    value.Text3 = QStringLiteral("t3");
    value.RefId1 = 11;
    value.RefId2 = 12;
    value.Method.Text1 = QStringLiteral("m");
    EXPECT_EQ(Hex(WriteBlob(value)), Hex(SpecValueBlob(8)));
}

TEST_F(SpecificationTest, SpecValuePointCountFitsOneByte)
{
    RM_SPECVALUE value;
    // 255 is the largest count one byte can hold. With 256 the byte would wrap to 0 and the reader
    // would take the points for the fields that follow, so the writer has to refuse instead of
    // cutting.
    value.Points.assign(255, 1.0);
    const QByteArray bytes = WriteBlob(value);
    ASSERT_NE(bytes, QByteArray("<refused>"));
    RM_SPECVALUE read;
    ASSERT_TRUE(ReadBlob(read, bytes));
    EXPECT_EQ(read.Points.size(), 255u);

    value.Points.assign(256, 1.0);
    EXPECT_EQ(WriteBlob(value), QByteArray("<refused>"));
    RM_SPEC spec;
    // The refusal of one nested value must reach the caller: the whole specification fails to save
    // rather than being stored without that value.
    spec.Values = {value};
    QByteArray saved;
    EXPECT_FALSE(spec.SaveToString(saved));
}

TEST_F(SpecificationTest, SpecValueRefusesOtherTagsAndNewerVersions)
{
    QByteArray wrongTag = SpecValueBlob(8);
    // The first byte is the tag and the second the version as a digit character, so one changed
    // byte is enough for each case. The third image is intact at its start but stops after 40
    // bytes, in the middle of the record.
    wrongTag[0] = '#';
    QByteArray newer = SpecValueBlob(8);
    newer[1] = '9';
    for (const QByteArray& bytes : {wrongTag, newer, SpecValueBlob(8).left(40)}) {
        RM_SPECVALUE value;
        EXPECT_FALSE(ReadBlob(value, bytes));
    }
}

TEST_F(SpecificationTest, SpecReadsEachGateVersion)
{
    // With markers {2, 100}, versions 4 and 9 look for Ids: 100 is the first document and 2
    // matches none, giving {1, 0, 0}. Versions 10 and 12 take positions: 2 is the third document
    // and 100 lies past the end, giving {0, 0, 1}.
    struct Case {
        int version;
        uint8_t oldEncoding;
        double real1;
        double real2;
        double real3;
        int32_t number7;
        uint8_t byte1;
        const char* text7;
        std::vector<int> marked;   // markers {2, 100}: Ids up to version 9, positions after
        const char* childText;
    } cases[] = {
        {4, 1, -1.0, -1.0, -1.0, -1, 6, "", {1, 0, 0}, ""},
        {9, 0, -1.0, -1.0, -1.0, -1, 6, "s7", {1, 0, 0}, ""},
        {10, 0, -1.0, -1.0, -1.0, -1, 6, "s7", {0, 0, 1}, ""},
        {12, 0, 1.25, 1.25, 3.25, 70, 9, "s7", {0, 0, 1}, "child"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RM_SPEC spec;
        // The documents must be in the list before the blob is read, because the record holds only
        // markers and reading turns them into flags on documents already present.
        AddDocuments(spec);
        ASSERT_TRUE(ReadBlob(spec, SpecBlob(c.version, {0.0f}, {2, 100})));
        EXPECT_EQ(spec.OldValueEncoding, c.oldEncoding);
        EXPECT_EQ(spec.Values.size(), 1u);
        EXPECT_EQ(spec.Number5, 5);
        EXPECT_EQ(spec.Text3, QStringLiteral("s3"));
        EXPECT_EQ(spec.Lines, QStringList{QStringLiteral("line")});
        EXPECT_EQ(spec.Text5, QStringLiteral("s5"));
        EXPECT_EQ(spec.Real1, c.real1);
        EXPECT_EQ(spec.Real2, c.real2);
        EXPECT_EQ(spec.Real3, c.real3);
        EXPECT_EQ(spec.Number7, c.number7);
        EXPECT_EQ(spec.Byte1, c.byte1);
        EXPECT_EQ(spec.Text7, QString::fromLatin1(c.text7));
        EXPECT_EQ(Flags(spec), c.marked);
        EXPECT_EQ(spec.Real5, c.version >= 5 ? 0.5f : -1.0f);
        EXPECT_EQ(spec.Blocked.m_ids1, c.version >= 6 ? CUIntArray{77} : CUIntArray{});
        // The count is asserted before the first child is touched, so a wrong count ends the test
        // instead of indexing an empty list.
        ASSERT_EQ(spec.Children.size(), c.version >= 7 ? 1u : 0u);
        if (!spec.Children.empty()) {
            EXPECT_EQ(spec.Children[0].Text1, QString::fromLatin1(c.childText));
        }
    }
}

TEST_F(SpecificationTest, SpecWritesGoldenBytesAndRoundTrips)
{
    RM_SPEC spec;
    AddDocuments(spec);
    ASSERT_TRUE(ReadBlob(spec, SpecBlob(12, {0.0f}, {2})));
    // Marker list A of version 12 holds the position of the one marked document; Real2, stored
    // as -1, has taken Real1's value on reading.
    EXPECT_EQ(Hex(Saved(spec)), Hex(SpecBlob(12, {0.0f}, {2}, true, 1.25)));

    // Copying shares the document handles and raises their use count, which is why the first one
    // stands at 2 while both specifications live.
    RM_SPEC copy = spec;
    EXPECT_EQ(Hex(Saved(copy)), Hex(Saved(spec)));
    EXPECT_EQ(copy.Documents.m_items[0]->m_useCount, 2);
}

TEST_F(SpecificationTest, LinesBeyondTheCountFieldAreCut)
{
    // The line count is a 16-bit field, so 65536 would be stored as 0. Unlike too many points, too
    // many lines do not make the save fail: the writer keeps the first 65535 and the count agrees
    // with what follows it.
    RM_SPEC spec;
    for (int i = 0; i < 65536; ++i)
        spec.Lines.append(QStringLiteral("l"));
    RM_SPEC read;
    ASSERT_TRUE(read.LoadFromString(Saved(spec)));
    EXPECT_EQ(read.Lines.size(), 65535);
}

TEST_F(SpecificationTest, MarkerPositionBeyondTheListEndsIt)
{
    RM_SPEC spec;
    AddDocuments(spec);
    // Position 0 marks the first document, 5 is past the three documents and stops the loop, so
    // the valid 1 behind it is no longer applied. Were 5 merely skipped, the result would be {1,
    // 1, 0}.
    ASSERT_TRUE(ReadBlob(spec, SpecBlob(12, {}, {0, 5, 1})));
    EXPECT_EQ(Flags(spec), (std::vector<int>{1, 0, 0}));
}

TEST_F(SpecificationTest, OldCodedValuesConvertOnEveryWrite)
{
    // Half the reference becomes -0.5 and the full reference -1, while everything else stays. With
    // "4,0" read as 4, the 2 turns into -0.5, the 4 into -1, and 7 is kept. With a reference of 5,
    // 2.5 and 5 are converted but 3 is not, so this is a match on two values and no general
    // division.
    struct Case {
        const char* name;
        int32_t paramKind;
        const char* reference;
        std::vector<float> coded;
        std::vector<float> written;
    } cases[] = {
        {"reference 4 with a comma", 6, "4,0", {0.0f, 2.0f, 4.0f, -2.0f, -3.0f, 7.0f}, {0.0f, -0.5f, -1.0f, -2.0f, -3.0f, 7.0f}},
        {"no parameter of kind 6", 5, "4", {0.0f, -0.5f, -1.0f, 2.0f, 4.0f}, {0.0f, -0.5f, -1.0f, 2.0f, 4.0f}},
        {"negative reference counts as 5", 6, "-3", {2.5f, 5.0f, 3.0f}, {-0.5f, -1.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RM_SPEC spec;
        ASSERT_TRUE(ReadBlob(spec, SpecBlob(4, c.coded, {})));
        ASSERT_EQ(spec.OldValueEncoding, 1);
        // The parameter is added after reading, so the reference is known only when the record is
        // saved. The expected values can therefore only come from a conversion done by the writer.
        spec.GenParameters.Items.push_back({c.paramKind, {}, QString::fromLatin1(c.reference), 0});
        const QByteArray first = Saved(spec);
        // A second save must give the same bytes, so converting may neither add up nor depend on
        // whether the object was saved before.
        EXPECT_EQ(Hex(Saved(spec)), Hex(first));
        RM_SPEC read;
        ASSERT_TRUE(ReadBlob(read, first));
        std::vector<float> written;
        for (const RM_SPECVALUE& value : read.Values)
            written.push_back(value.CodedValue);
        EXPECT_EQ(written, c.written);
    }
}

TEST_F(SpecificationTest, SpecCopyDeepCopiesTheOwnedSpecification)
{
    RM_SPEC spec;
    spec.OwnedSpec = std::make_unique<RM_SPEC>();
    spec.OwnedSpec->Text1 = QStringLiteral("inner");
    RM_SPEC copy = spec;
    ASSERT_TRUE(copy.OwnedSpec);
    // The pointer is a unique owner, so a copy needs its own object; the addresses must differ
    // while the content is equal.
    EXPECT_NE(copy.OwnedSpec.get(), spec.OwnedSpec.get());
    EXPECT_EQ(copy.OwnedSpec->Text1, QStringLiteral("inner"));
    // Assigning an empty specification must also drop the inner one, or the target would keep a
    // part of its former content.
    copy = RM_SPEC();
    EXPECT_FALSE(copy.OwnedSpec);
}

TEST_F(SpecificationTest, ChoicesTravelAsOneCommaText)
{
    // The texts are joined without escaping, so not every list survives. An empty entry between
    // two others does, a list of one empty entry comes back as an empty list, and "a,b" comes back
    // as two entries.
    struct Case {
        QStringList choices;
        const char* stored;
        QStringList read;
    } cases[] = {
        {{QStringLiteral("a"), QString(), QStringLiteral("b")}, "a,,b", {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {{QString()}, "", {}},
        {{QStringLiteral("a,b")}, "a,b", {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        RM_SPECVALUE_PAR par;
        par.Name = QStringLiteral("n");
        par.Choices = c.choices;
        Bytes golden;
        Tag(golden, 0).str(QStringLiteral("n")).str(QString()).str(QString::fromLatin1(c.stored));
        EXPECT_EQ(Hex(Saved(par)), Hex(golden));
        RM_SPECVALUE_PAR read;
        ASSERT_TRUE(read.LoadFromString(golden));
        EXPECT_EQ(read.Choices, c.read);
    }
}

TEST_F(SpecificationTest, SideRecordsWriteGoldenBytes)
{
    RM_USERMETHOD method;
    method.Variables = {{QStringLiteral("a"), QStringLiteral("b")}};
    method.Flag = 1;
    method.Text3 = QStringLiteral("c");
    method.Number2 = 4;
    Bytes methodBytes;
    // The disk order differs from the order of assignment: Text3 is the last field, behind
    // Number2, and the two empty strings before them are texts left unset.
    Tag(methodBytes, 1).u32(1).str(QStringLiteral("a")).str(QStringLiteral("b")).u8(1).str(QString()).str(QString());
    methodBytes.u32(4).str(QStringLiteral("c"));
    EXPECT_EQ(Hex(Saved(method)), Hex(methodBytes));

    RM_USERSPECVALUE user;
    user.Name = QStringLiteral("Любая");
    user.BaseKind = 3;
    user.Group = 5;
    user.Kind = 40;
    Bytes userBytes;
    // The length counts encoded bytes. The five Cyrillic letters are written in Windows-1251, one
    // byte each, so the length is 5 and not the 10 that UTF-8 would need.
    Tag(userBytes, 0).u32(5).raw("\xCB\xFE\xE1\xE0\xFF").u16(3).u16(5).u16(40);
    EXPECT_EQ(Hex(Saved(user)), Hex(userBytes));

    RM_GEN_PARAMETERS params;
    params.Items.push_back({6, {1, 2}, QStringLiteral("2.5"), 9});
    Bytes paramBytes;
    // The last number of the item, 9, is stored right after the kind, and the list {1, 2} goes to
    // the end behind its own count.
    Tag(paramBytes, 0).u32(1).u32(6).u32(9).str(QStringLiteral("2.5")).u32(2).u32(1).u32(2);
    EXPECT_EQ(Hex(Saved(params)), Hex(paramBytes));
    // The reader appends to what is there.
    ASSERT_TRUE(params.LoadFromString(paramBytes));
    // One item was there and one was read, hence 2. A caller who wants only the stored items has
    // to start from an empty object.
    EXPECT_EQ(params.Items.size(), 2u);

    RM_OPYIELD_ARR yields;
    RM_OPYIELD_PARAM late;
    late.Key = 9;
    RM_OPYIELD_PARAM early;
    early.Key = 3;
    early.Real1 = 30.0;
    // The entries go in as 9 and then 3 but must be written in ascending key order. The late entry
    // sets only its key, so its golden bytes also fix the defaults: -1, 60, 1 and 1.
    yields.Params[9] = late;
    yields.Params[3] = early;
    yields.Date.SetDate(45000.5);
    yields.Date.SetStatus(CDateTime::valid);
    yields.Text = QStringLiteral("y");
    Bytes yieldBytes;
    Tag(yieldBytes, 1).u32(2);
    yieldBytes.u32(3).u32(uint32_t(-1)).f64(30.0).f64(1.0).f64(1.0);
    yieldBytes.u32(9).u32(uint32_t(-1)).f64(60.0).f64(1.0).f64(1.0);
    yieldBytes.f64(45000.5).u8(0).str(QStringLiteral("y"));
    EXPECT_EQ(Hex(Saved(yields)), Hex(yieldBytes));
    RM_OPYIELD_ARR readYields;
    ASSERT_TRUE(readYields.LoadFromString(yieldBytes));
    EXPECT_EQ(Hex(Saved(readYields)), Hex(yieldBytes));

    // Version 0 ends after the entries: the date stays null.
    Bytes oldYields;
    Tag(oldYields, 0).u32(1).u32(3).u32(1).f64(2.0).f64(3.0).f64(4.0);
    RM_OPYIELD_ARR readOld;
    ASSERT_TRUE(readOld.LoadFromString(oldYields));
    EXPECT_EQ(readOld.Params.at(3).Real3, 4.0);
    EXPECT_TRUE(readOld.Date.IsNull());
}

TEST_F(SpecificationTest, UnitConversionByFormulaClass)
{
    // The nominal is in MHz and the value in hertz, so 10 stands for 10000000. For code 13, 100 Hz
    // over that is 1e-5, or 10 ppm; for code 12, 1 Hz is 1e-7, or 100 ppb. For dBm, 1 V across 50
    // Ohm is 20 mW, and ten times the logarithm of 20 is 13.0103.
    struct Case {
        double v;
        int code;
        double nominal;
        double expected;
    } cases[] = {
        {10000100.0, 13, 10.0, 10.0},        // ppm of a deviation
        {10000001.0, 12, 10.0, 100.0},       // ppb
        {10000001.0, 10, 10.0, 1000.0},      // e-10
        {10000100.0, 17, 10.0, 100.0},       // deviation in hertz
        {10000100.0, 0, 10.0, 10000100.0},   // volts unchanged
        {1.0, 2, 10.0, 13.010299956639813},  // dBm across 50 Ohm
        {1.0, 330, 10.0, 57.2957763671875},  // degrees with the stored factor
        {2.0, 1, 10.0, 2000.0},
        {2.0, 32, 10.0, 2000000.0},
        {2.0, 94, 10.0, 2e9},
        {2.0, 41, 10.0, 200.0},
        {2.0, 44, 10.0, 2000.0},             // e-3
        {2000.0, 57, 10.0, 2.0},             // e+3
        {120.0, 91, 10.0, 2.0},
        {7200.0, 92, 10.0, 2.0},
        {5000.0, 121, 10.0, 5.0},
        {86400.0, 97, 10.0, 86400.0},        // days kept as given
        {1e6, 122, 10.0, 1e6},               // MOhm kept as given
        {3.0, 999, 10.0, 3.0},               // outside the catalogue
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The tolerance is relative with a small absolute floor. It is tight enough to tell the
        // stored degree factor from the exact 180/pi, which differs from it by about 3e-6.
        EXPECT_NEAR(ConvertValueByUnit(c.v, c.code, c.nominal), c.expected, std::fabs(c.expected) * 1e-9 + 1e-9);
    }
}

TEST_F(SpecificationTest, UnitCatalogueHoldsEveryConvertedCode)
{
    for (int code : {0, 2, 10, 17, 23, 32, 42, 54, 57, 97, 122, 152, 185, 203, 301, 310, 320, 331, 351})
        EXPECT_NE(FindUnit(code), nullptr) << code;
    // A code inside the numbering may still be absent: 23 is found, 24 has to give a null pointer,
    // so callers must check the result.
    EXPECT_EQ(FindUnit(24), nullptr);
    const RM_UNIT* unit = FindUnit(15);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Exponent, -7);
    EXPECT_EQ(unit->Relative, 1);
    unit = FindUnit(176);
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit->Name, "e-7/30days");
    EXPECT_STREQ(unit->NameRu, "e-7/30дней");
    EXPECT_EQ(unit->Exponent, -7);
    EXPECT_STREQ(FindUnit(17)->NameRu, "Гц");
}

TEST_F(SpecificationTest, ValueTypeComparability)
{
    // The order of the two values counts. In group 5, kind 4 against 0 is comparable but 0 against
    // 4 is not, so the arguments cannot be swapped freely.
    struct Case {
        uint16_t group;
        uint16_t k1;
        uint16_t k2;
        bool comparable;
    } cases[] = {
        {0, 0, 2, true},  {0, 2, 3, false},  {0, 6, 33, true},  {0, 8, 50, true},  {0, 10, 27, true},
        {0, 12, 19, false}, {0, 60, 61, true}, {2, 1, 16, true}, {2, 4, 5, false}, {3, 0, 4, true},
        {3, 0, 5, false}, {4, 3, 7, true},   {4, 3, 4, false},  {5, 4, 0, true},   {5, 0, 4, false},
        {5, 5, 4, true},  {5, 1, 3, true},   {5, 3, 4, false},  {6, 0, 99, true},  {7, 1, 2, false},
        {7, 3, 3, true},  {11, 2, 2, true},  {11, 2, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << ": " << c.k1 << ", " << c.k2);
        RM_SPECVALUE a;
        a.Group = c.group;
        a.Kind = c.k1;
        RM_SPECVALUE b;
        b.Group = c.group;
        b.Kind = c.k2;
        EXPECT_EQ(AreValueTypesComparable(a, b), c.comparable);
    }
    RM_SPECVALUE a;
    // Constructing from 1 puts the value into group 8, and it is not comparable with a
    // default-constructed one.
    RM_SPECVALUE b(1);
    EXPECT_EQ(b.Group, 8);
    EXPECT_FALSE(AreValueTypesComparable(a, b));
}

TEST_F(SpecificationTest, LowestComparableKind)
{
    // The results agree with the comparability table: kind 33 of group 0 goes down to 6 and kind 3
    // of group 5 to 1, both pairs listed there as comparable. Where no lower kind fits, as for 4
    // in group 7, the kind itself comes back.
    struct Case {
        uint16_t group;
        uint16_t kind;
        uint16_t lowest;
    } cases[] = {{0, 2, 0}, {0, 5, 3}, {0, 33, 6}, {0, 27, 10}, {5, 5, 0}, {5, 3, 1}, {6, 9, 0}, {7, 4, 4}, {11, 3, 3}};
    for (const Case& c : cases) {
        RM_SPECVALUE value;
        value.Group = c.group;
        value.Kind = c.kind;
        EXPECT_EQ(value.FindValueType(), c.lowest) << c.group << ":" << c.kind;
    }
}

TEST_F(SpecificationTest, ErrorFunction)
{
    // At 0 the function gives 1e-9 and not 0, and the tolerance of 1e-12 holds it to that. The
    // largest and lowest doubles must give exactly 1 and -1, so the extremes may not overflow into
    // infinity or NaN.
    struct Case {
        double x;
        double expected;
        double tolerance;
    } cases[] = {
        {1.0, 0.8427007, 1e-6},
        {-1.0, -0.8427007, 1e-6},
        {0.0, 1e-9, 1e-12},
        {std::numeric_limits<double>::max(), 1.0, 0.0},
        {std::numeric_limits<double>::lowest(), -1.0, 0.0},
    };
    // The namespace is spelled out because cmath may also declare a global erf, which returns
    // exactly 0 for 0 and would miss the expected 1e-9.
    for (const Case& c : cases)
        EXPECT_NEAR(dbmodel::erf(c.x), c.expected, c.tolerance) << c.x;
}

} // namespace
