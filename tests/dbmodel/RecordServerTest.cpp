// The value-type cache, the operation catalogue, the working centres, the input statuses and
// the instrument types against the private server.

#include "ModelServerTest.h"

#include "dbmodel/DbModel.h"
#include "dbmodel/Instruments.h"
#include "dbmodel/Routes.h"
#include "dbmodel/Specifications.h"
#include "framework/core/RecordStream.h"
#include "framework/db/DbElement.h"

namespace {

// Runs the catalogue and lookup code against a real database and checks both the values that
// arrive and how many SELECT statements were needed. The value-type and operation caches are
// static and outlive a case, so the fixture clears them before and after each one; rows from one
// case's database would otherwise answer lookups in the next. A counting case creates its tables,
// inserts rows, takes a mark, triggers the load and compares the count. Constructing a record can
// itself query, so it matters on which side of the mark that happens.
class RecordServerTest : public ModelServerTest {
protected:
    void SetUp() override
    {
        ClearRecordCaches();
        ModelServerTest::SetUp();
    }
    void TearDown() override
    {
        ModelServerTest::TearDown();
        ClearRecordCaches();
    }
    static void ClearRecordCaches()
    {
        RM_USERSPECVALUE::Cache().clear();
        RM_ROUTEDESCR::Cache().clear();
    }

    void insertUserValue(uint32_t id, const QString& name, uint16_t baseKind, uint16_t group, uint16_t kind)
    {
        RM_USERSPECVALUE value;
        value.Name = name;
        value.BaseKind = baseKind;
        value.Group = group;
        value.Kind = kind;
        QByteArray blob;
        ASSERT_TRUE(value.SaveToString(blob));
        exec(QStringLiteral("INSERT INTO rm_uservalues VALUES (%1,%2)").arg(id).arg(SqlQuoteBlob(blob)));
    }

    // A step of operation id, as a writer stores it.
    static QByteArray StepBytes(uint32_t id)
    {
        RM_ROUTE step;
        step.Id = id;
        MemoryStream file;
        EXPECT_TRUE(step.Write(file));
        return file.data();
    }
    // Reading is more than parsing: the step also fetches its operation through the catalogue
    // cache, which queries the table on the first use of an id.
    static RM_ROUTE ReadStep(const QByteArray& bytes)
    {
        RM_ROUTE step;
        MemoryStream file(bytes);
        EXPECT_TRUE(step.Read(file));
        return step;
    }
};

TEST_F(RecordServerTest, ValueTypeCacheKeepsTheLaterRowOfAKeyAndLoadsOnce)
{
    createTables({QStringLiteral("rm_uservalues")});
    insertUserValue(1, QStringLiteral("первый"), 1, 0, 70);
    // Rows 1 and 2 share group 0 and kind 70, so the second replaces the first; rows 3 and 4 share
    // a base kind but have keys of their own. Four rows give three entries.
    insertUserValue(2, QStringLiteral("второй"), 4, 0, 70);
    insertUserValue(3, QStringLiteral("одиннадцать"), 2, 11, 71);
    insertUserValue(4, QStringLiteral("одиннадцать"), 2, 11, 72);

    RM_SPECVALUE user;
    user.Group = 0;
    user.Kind = 70;
    RM_SPECVALUE builtIn;
    builtIn.Group = 0;
    builtIn.Kind = 5;
    const long mark = selectMark();
    EXPECT_EQ(RM_USERSPECVALUE::Find(user), 4);
    // No row describes kind 5, so the lookup returns the kind itself, and the cache loaded a line
    // earlier answers without a second query.
    EXPECT_EQ(RM_USERSPECVALUE::Find(builtIn), 5);
    EXPECT_EQ(selectsSince(mark), 1);
    EXPECT_EQ(RM_USERSPECVALUE::Cache().at(70u << 16).Name, QStringLiteral("второй"));
    EXPECT_EQ(RM_USERSPECVALUE::Cache().size(), 3u);

    // The user type behaves as its base kind 4, of the class {3-5}.
    EXPECT_TRUE(AreValueTypesComparable(user, builtIn));
    EXPECT_EQ(user.FindValueType(), 3);
    // Group 11 compares kinds as they are, even when both map to one base kind.
    RM_SPECVALUE a;
    a.Group = 11;
    a.Kind = 71;
    RM_SPECVALUE b = a;
    b.Kind = 72;
    EXPECT_FALSE(AreValueTypesComparable(a, b));

    // A reload reads the table again.
    exec(QStringLiteral("DELETE FROM rm_uservalues WHERE Id=2"));
    EXPECT_TRUE(RM_USERSPECVALUE::LoadCache(true));
    // With row 2 gone, row 1 answers for kind 70 with its base kind 1. The old cache would still
    // give 4.
    EXPECT_EQ(RM_USERSPECVALUE::Find(user), 1);
}

TEST_F(RecordServerTest, ValueTypeCacheFailsQuietlyWithoutItsTable)
{
    // The table is not created here, so the load fails. The lookup then falls back to the value's
    // own kind, and no message box appears.
    EXPECT_FALSE(RM_USERSPECVALUE::LoadCache(false));
    RM_SPECVALUE value;
    value.Kind = 9;
    EXPECT_EQ(RM_USERSPECVALUE::Find(value), 9);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(RecordServerTest, CatalogueRowsReadByPosition)
{
    createTables({QStringLiteral("rm_routes"), QStringLiteral("rm_workingcentre")});
    RM_ROUTEDESCR values;
    values.Values.resize(2);
    values.Values[1].Kind = 3;
    values.InputBlock.Number = 7;
    values.InputBlock.Inputs.resize(1);
    values.InputBlock.Inputs[0].Name = QStringLiteral("вход");
    // NULL columns take defaults: Text1 becomes n/a, the two reference ids -1, the yield numbers
    // 60, 1 and 1. The one blob carries both the values and the input block.
    exec(QStringLiteral("INSERT INTO rm_routes VALUES (5,12,'Пайка',NULL,'t2',NULL,NULL,%1,NULL,NULL,NULL,NULL,NULL)")
             .arg(SqlQuoteBlob(values.ValuesBlob())));
    // This row has no blob, so the values and inputs taken from row 5 have to disappear when the
    // same object loads it.
    exec(QStringLiteral("INSERT INTO rm_routes VALUES (6,-3,'Сборка','a','b','c',NULL,NULL,4,-7,30.5,2,0.25)"));

    RM_ROUTEDESCR description;
    ASSERT_TRUE(description.Load(5));
    EXPECT_EQ(description.Id, 5u);
    EXPECT_EQ(description.Number, 12);
    EXPECT_EQ(description.Name, QStringLiteral("Пайка"));
    EXPECT_EQ(description.Text1, QStringLiteral("n/a"));
    EXPECT_EQ(description.Text2, QStringLiteral("t2"));
    EXPECT_EQ(description.RefId1, -1);
    EXPECT_EQ(description.RefId2, -1);
    EXPECT_EQ(description.Yield.Real1, 60.0);
    EXPECT_EQ(description.Yield.Real2, 1.0);
    EXPECT_EQ(description.Yield.Real3, 1.0);
    ASSERT_EQ(description.Values.size(), 2u);
    EXPECT_EQ(description.Values[1].Kind, 3);
    ASSERT_EQ(description.InputBlock.Inputs.size(), 1u);
    EXPECT_EQ(description.InputBlock.Inputs[0].Name, QStringLiteral("вход"));

    // A load resets what the object held before.
    ASSERT_TRUE(description.Load(6));
    EXPECT_EQ(description.Number, -3);
    EXPECT_EQ(description.Text3, QStringLiteral("c"));
    EXPECT_EQ(description.RefId1, 4);
    EXPECT_EQ(description.RefId2, -7);
    EXPECT_EQ(description.Yield.Real1, 30.5);
    EXPECT_EQ(description.Yield.Real3, 0.25);
    EXPECT_TRUE(description.Values.empty());
    EXPECT_TRUE(description.InputBlock.Inputs.empty());

    // No row: the query ran, the object stays constructed.
    RM_ROUTEDESCR missing;
    // The result tells only whether the query worked; a caller recognises a missing row by the id.
    EXPECT_TRUE(missing.Load(99));
    EXPECT_EQ(missing.Id, DB_ELEMENT::kNotStored);
}

TEST_F(RecordServerTest, StepsQueryEachOperationOnce)
{
    createTables({QStringLiteral("rm_routes"), QStringLiteral("rm_workingcentre")});
    exec(QStringLiteral("INSERT INTO rm_routes VALUES (5,12,'Пайка',NULL,NULL,NULL,NULL,NULL,3,4,NULL,NULL,NULL)"));
    // With a working centre the list fills once, so only the catalogue queries are counted.
    exec(QStringLiteral("INSERT INTO rm_workingcentre VALUES (1,'Цех')"));
    // These lines construct steps, which fills the working-centre list. Done after the mark, that
    // query would be counted as well.
    const QByteArray known = StepBytes(5);
    const QByteArray unknown = StepBytes(8);

    long mark = selectMark();
    const RM_ROUTE first = ReadStep(known);
    const RM_ROUTE second = ReadStep(known);
    EXPECT_EQ(selectsSince(mark), 1);
    // The steps were written with only their id set, so these values can come only from the
    // catalogue row.
    for (const RM_ROUTE& step : {first, second}) {
        EXPECT_EQ(step.Name, QStringLiteral("Пайка"));
        EXPECT_EQ(step.Number, 12);
        EXPECT_EQ(step.RefId1, 3);
        EXPECT_EQ(step.RefId2, 4);
    }

    // A missing operation is cached in its constructed state.
    mark = selectMark();
    const RM_ROUTE missing = ReadStep(unknown);
    const RM_ROUTE again = ReadStep(unknown);
    EXPECT_EQ(selectsSince(mark), 1);
    EXPECT_EQ(missing.Name, QString());
    EXPECT_EQ(again.Number, 0);
    EXPECT_EQ(RM_ROUTEDESCR::Cache().count(8), 1u);
}

TEST_F(RecordServerTest, WorkingCentresLoadOnFirstConstructionWhileOpen)
{
    createTables({QStringLiteral("rm_workingcentre")});
    exec(QStringLiteral("INSERT INTO rm_workingcentre VALUES (1,'Цех 1'),(2,'Цех 2')"));
    const long mark = selectMark();
    RM_ROUTEDESCR first;
    RM_ROUTEDESCR second;
    EXPECT_EQ(selectsSince(mark), 1);
    EXPECT_EQ(WorkingCentreList().GetCount(), 2);
    EXPECT_EQ(WorkingCentreList().GetName(2), QStringLiteral("Цех 2"));
}

TEST_F(RecordServerTest, ClosedDatabaseQueriesNothingOnConstruction)
{
    g_mainDatabase.Close();
    // A query on a closed connection leaves a line in the log, so an unchanged log shows that the
    // constructors did not even try.
    const QString before = ReadMysqlLog();
    std::vector<RM_ROUTE> steps(3);
    DB_INSTRUMENT instrument;
    EXPECT_FALSE(instrument.Types);
    EXPECT_EQ(ReadMysqlLog(), before);
    EXPECT_EQ(WorkingCentreList().GetCount(), 0);
}

TEST_F(RecordServerTest, InstrumentTypesAreShared)
{
    createTables({QStringLiteral("instr_type")});
    exec(QStringLiteral("INSERT INTO instr_type VALUES (1,'Частотомер'),(2,'Осциллограф')"));
    const long mark = selectMark();
    DB_INSTRUMENT first;
    DB_INSTRUMENT second;
    // The first instrument loads the list and the second gets it without a query.
    EXPECT_EQ(selectsSince(mark), 1);
    ASSERT_TRUE(first.Types);
    EXPECT_EQ(first.Types, second.Types);
    EXPECT_EQ(first.Types->GetName(1), QStringLiteral("Частотомер"));
    DB_INSTRUMENT copy = first;
    EXPECT_EQ(copy.Types, first.Types);
}

TEST_F(RecordServerTest, InputStatusesFromGroupTwo)
{
    createTables({QStringLiteral("rm_statustype")});
    exec(QStringLiteral("INSERT INTO rm_statustype VALUES "
                        "(9,10,'Принят',0,2,NULL,1),"
                        "(20,20,'Брак',0,2,NULL,1),"
                        "(4,11,'Годен',0,2,NULL,1),"
                        "(7,14,'Скрытый',0,2,NULL,1),"
                        "(5,15,'Другой',0,3,NULL,1)"));
    // Ids come in ascending order, not by code: 4 has code 11 and 9 has code 10. Code 14 and the
    // row of group 3 are left out, and code 20 appears, in front, only on request.
    struct Case {
        bool withStatus20;
        CUIntArray ids;
    } cases[] = {{false, {4, 9}}, {true, {20, 4, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withStatus20);
        RM_ROUTEINPUT input;
        // The preset 99 must vanish, since a reset replaces the list instead of adding to it.
        input.StatusIds = {99};
        input.ResetStatuses(c.withStatus20);
        EXPECT_EQ(input.StatusIds, c.ids);
    }
}

} // namespace
