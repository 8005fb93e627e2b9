// Production and design documents and their catalogues against the private server.

#include "DocServerTest.h"

#include "Bytes.h"

#include "dbmodel/CatTree.h"
#include "dbmodel/DesignDocs.h"
#include "dbmodel/DocCatalogues.h"
#include "dbmodel/Documents.h"
#include "framework/core/LanguageTable.h"
#include "framework/db/MySQLRecordset.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace {

// The unset id. It is the 4294967295 written as BaseId in the SQL rows below, where it marks a
// document that is not a version of another.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Runs the document records and catalogues against real tables with one catalogue root in place.
// Tests insert rows directly, load them through the classes and read the tables back with plain
// queries, so a value is checked on both sides of the cache. Counting the SELECTs between two
// points shows whether a load was answered from memory.
class DbmodelDocRecordTest : public DocServerTest {
protected:
    void SetUp() override
    {
        DocServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Item 1 is the node that the saved documents below name as CatTreeId, and
        // RM_CATTREE_ITEM::GetPath(1) needs it.
        exec(QStringLiteral("INSERT INTO rm_cattree (Id,Value,ParentId,Name) VALUES (1,0,NULL,'root')"));
    }

    QString column(const QString& query) { return scalar(query); }
};

// ---- Production documents --------------------------------------------------------------------

TEST_F(DbmodelDocRecordTest, AProductionDocumentLoadsThroughItsCache)
{
    // The two lists differ in content and length, so lists swapped while saving or loading would
    // show in document 8.
    RM_USERBLOCKEDRESOURCE twoLists;
    twoLists.m_ids1 = {1};
    twoLists.m_ids2 = {2, 3};
    QByteArray block;
    ASSERT_TRUE(twoLists.SaveToString(block));
    exec(QStringLiteral("INSERT INTO rm_documents (Id,Name,DocumentType,FileName,GenType,Pages,nParams,BlockData) VALUES "
                        "(7,'seven',65539,'s.pdf','gen','1',1,NULL),(8,'eight',2,'e.pdf',NULL,NULL,0,%1)")
             .arg(SqlQuoteBlob(block)));
    RM_DOCUMENT document;
    long mark = selectMark();
    ASSERT_TRUE(document.Load(7, false));
    ASSERT_TRUE(document.Load(7, false));
    // The first load reads the row and the second is answered from the cache.
    EXPECT_EQ(selectsSince(mark), 1);
    // The stored 65539 is 65536 + 3, and only the low 16 bits make the type. The upper part does
    // not end up in m_subTypeId, which stays unset.
    EXPECT_EQ(document.m_documentType, 3u);
    EXPECT_EQ(document.m_subTypeId, kNone);
    EXPECT_EQ(document.m_contentRowId, kNone);

    // A reload reads the row over the cached values: NULL columns and a clear bit keep them.
    exec(QStringLiteral("UPDATE rm_documents SET GenType=NULL,Pages=NULL,nParams=0 WHERE Id=7"));
    mark = selectMark();
    ASSERT_TRUE(document.Load(7, true));
    ASSERT_TRUE(document.Load(7, true));
    // With the second argument true the cache does not save the query: two loads cost two SELECTs.
    EXPECT_EQ(selectsSince(mark), 2);
    EXPECT_EQ(document.m_genType, QStringLiteral("gen"));
    EXPECT_EQ(document.m_pages, QStringLiteral("1"));
    EXPECT_EQ(document.m_params, 1);
    // BlockData of this row is NULL, so the list keeps the content of a new record.
    EXPECT_EQ(document.m_blockList.m_ids2, (CUIntArray{545}));

    RM_DOCUMENT other;
    ASSERT_TRUE(other.Load(8, false));
    EXPECT_EQ(other.m_blockList.m_ids1, (CUIntArray{1}));
    EXPECT_EQ(other.m_blockList.m_ids2, (CUIntArray{2, 3}));
    EXPECT_EQ(other.m_genType, QString());

    RM_DOCUMENT missing;
    EXPECT_FALSE(missing.Load(99, false));
    // A missing row makes the load fail and also marks the record, so the reason can still be told
    // afterwards.
    EXPECT_EQ(missing.m_unusable, 1);
    EXPECT_TRUE(missing.m_rowMissing);

    EXPECT_TRUE(other.Remove());
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM rm_documents WHERE Id=8")), QStringLiteral("0"));
    // A new object proves that the removal dropped the cache entry along with the row. With the
    // entry still there this load would succeed.
    RM_DOCUMENT again;
    EXPECT_FALSE(again.Load(8, false));
}

TEST_F(DbmodelDocRecordTest, TheDescriptionNamesTheReferencePagesAndProgram)
{
    exec(QStringLiteral("INSERT INTO rm_documents (Id,Name,FileName,nRefId,Pages) VALUES "
                        "(3,'Форма','f.pdf',NULL,NULL),(4,'Лист','a.LE',3,'1-2'),(5,'Plain','p.pdf',NULL,NULL)"));
    RM_DOCUMENT sheet;
    ASSERT_TRUE(sheet.Load(4, false));
    // The parts come in a fixed order: own name, name of the referenced document, pages, and in
    // brackets the program text for the .LE file. Document 5 has no reference, no pages and
    // another extension, so only its name remains.
    EXPECT_EQ(sheet.GetDescription(), QStringLiteral("Лист (ссылка на Форма) cтр.1-2 [") + LoadStr(12700) + QLatin1Char(']'));
    // If the text were missing, the comparison above would be satisfied by empty brackets.
    EXPECT_FALSE(LoadStr(12700).isEmpty());
    RM_DOCUMENT plain;
    ASSERT_TRUE(plain.Load(5, false));
    EXPECT_EQ(plain.GetDescription(), QStringLiteral("Plain"));
}

TEST_F(DbmodelDocRecordTest, AnEmptyTypeListIsAskedAgainEveryTime)
{
    const long mark = selectMark();
    EXPECT_EQ(GetDocTypeName(1), QStringLiteral("error"));
    EXPECT_EQ(GetDocTypeName(1), QStringLiteral("error"));
    // An empty result is not taken as a loaded list, so both calls query. That is why the row
    // inserted next is found without any reset.
    EXPECT_EQ(selectsSince(mark), 2);
    exec(QStringLiteral("INSERT INTO rm_doctype VALUES (1,'Drawing')"));
    EXPECT_EQ(GetDocTypeName(1), QStringLiteral("Drawing"));
    const long later = selectMark();
    EXPECT_EQ(GetDocTypeName(1), QStringLiteral("Drawing"));
    EXPECT_EQ(GetDocTypeName(2), QStringLiteral("error"));
    // Once the list has rows, an unknown type such as 2 is answered with "error" from memory as
    // well.
    EXPECT_EQ(selectsSince(later), 0);
}

TEST_F(DbmodelDocRecordTest, ACustomerSetKeepsKindsIdsAndFlags)
{
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,Status,BaseId) VALUES (5,2,0,4294967295)"));
    exec(QStringLiteral("INSERT INTO rm_documents (Id,Name) VALUES (9,'nine')"));
    RM_CONSUMERDOCS set;
    set.m_documents.m_items = {CreateKdDocumentRef(5, 0), CreateRmDocumentRef(9, 0)};
    set.m_documents.m_items[0]->m_document->m_referenceFlag = 1;
    // After "V1" and the count 2, each entry takes seven bytes: 01 for a design or 00 for a
    // production document, four bytes of Id, the reference flag and one more byte. Document 5 is
    // therefore 01 05 00 00 00 01 00.
    const QByteArray golden = QByteArray::fromHex("56310200000001050000000100000900000000" "00");
    EXPECT_EQ(Saved(set), golden);

    RM_CONSUMERDOCS read;
    ASSERT_TRUE(read.LoadFromString(golden));
    ASSERT_EQ(read.m_documents.GetSize(), 2);
    EXPECT_EQ(read.m_documents.m_items[0]->m_isDesign, 1);
    EXPECT_EQ(read.m_documents.m_items[0]->m_document->Id, 5u);
    EXPECT_EQ(read.m_documents.m_items[0]->m_document->m_referenceFlag, 1);
    // The blob holds only ids and flags. Reading it loads the documents, so the first is usable
    // and the second has its name from the table.
    EXPECT_EQ(read.m_documents.m_items[0]->m_document->m_unusable, 0);
    EXPECT_EQ(read.m_documents.m_items[1]->m_isDesign, 0);
    EXPECT_EQ(read.m_documents.m_items[1]->m_document->m_name, QStringLiteral("nine"));
    EXPECT_EQ(Saved(read), golden);

    RM_CONSUMERDOCS old;
    // A "V0" entry has no kind byte: it is the Id followed by two single bytes, the first being
    // the reference flag. Each entry is read as a production document, also Id 5, which exists
    // only among the design documents.
    ASSERT_TRUE(old.LoadFromString(Bytes().raw("V0").u32(2).u32(5).u8(0).u8(0).u32(9).u8(2).u8(0).data()));
    ASSERT_EQ(old.m_documents.GetSize(), 2);
    EXPECT_EQ(old.m_documents.m_items[0]->m_isDesign, 0);
    EXPECT_EQ(old.m_documents.m_items[1]->m_isDesign, 0);
    EXPECT_EQ(old.m_documents.m_items[1]->m_document->m_referenceFlag, 2);

    // A count the bytes cannot hold makes no document at all; a cut entry ends the read.
    RM_CONSUMERDOCS corrupt;
    // A million entries of seven bytes are announced, but five bytes follow.
    EXPECT_FALSE(corrupt.LoadFromString(Bytes().raw("V1").u32(1000000).u8(0).u32(9).data()));
    EXPECT_EQ(corrupt.m_documents.GetSize(), 0);
    // Here the count is plausible, but the entry has six of its seven bytes.
    EXPECT_FALSE(corrupt.LoadFromString(Bytes().raw("V1").u32(1).u8(0).u32(9).u8(1).data()));
}

// ---- Design documents: loading ------------------------------------------------------------------

TEST_F(DbmodelDocRecordTest, NullColumnsLoadAsTheirDefaults)
{
    // Subcategory 4 belongs to category 9. A document with SubType 4 takes its Type from there.
    exec(QStringLiteral("INSERT INTO kd_subcategories VALUES (4,'Body',9,NULL,NULL)"));
    exec(QStringLiteral("INSERT INTO kd_documents (Id,Type,SubType,Status,DateAdded,DateModif,DateAccepted,IsTemplate,archived,"
                        "hash,FileName) VALUES "
                        "(50,3,NULL,2,'2026-01-02 03:04:05',NULL,NULL,NULL,NULL,NULL,NULL),"
                        "(51,3,4,1,'2026-01-02 03:04:05','2026-02-01 00:00:00',NULL,1,2,'h','f.pdf'),"
                        "(52,3,77,2,'2026-01-02 03:04:05',NULL,'2026-03-01 00:00:00',0,0,NULL,'g.pdf')"));
    const int64_t added = 1767323045;   // 2026-01-02 03:04:05 UTC
    struct Case {
        uint32_t id;
        uint32_t type;
        int64_t modified;
        int64_t accepted;
        uint8_t isTemplate;
        uint8_t archived;
        const char* fileName;
        const char* hash;
    };
    // Row 50 has no change or acceptance date and gets the date added for both. Row 51 with Status
    // 1 keeps acceptance at 0, its Type 3 becomes 9 through subcategory 4, and archived 2 is read
    // as 1. Row 52 names the unknown subcategory 77 and keeps Type 3.
    const Case cases[] = {
        {50, 3, added, added, 0, 0, "n/a", ""},
        {51, 9, 1769904000, 0, 1, 1, "f.pdf", "h"},
        {52, 3, added, 1772323200, 0, 0, "g.pdf", ""},
    };
    for (const Case& c : cases) {
        KD_Document document;
        ASSERT_TRUE(document.Load(c.id, false)) << c.id;
        EXPECT_EQ(document.Type, c.type) << c.id;
        EXPECT_EQ(document.DateAdded, added) << c.id;
        EXPECT_EQ(document.DateModif, c.modified) << c.id;
        EXPECT_EQ(document.DateAccepted, c.accepted) << c.id;
        EXPECT_EQ(document.IsTemplate, c.isTemplate) << c.id;
        EXPECT_EQ(document.archived, c.archived) << c.id;
        EXPECT_EQ(document.m_fileName, QString::fromUtf8(c.fileName)) << c.id;
        EXPECT_EQ(document.hash, QString::fromUtf8(c.hash)) << c.id;
        // Name and user were not given in the INSERT, so their columns are NULL. They load as
        // "n/a", while a NULL hash loads as an empty text.
        EXPECT_EQ(document.m_name, QStringLiteral("n/a")) << c.id;
        EXPECT_EQ(document.UserAdded, QStringLiteral("n/a")) << c.id;
        EXPECT_EQ(document.ParentId, kNone) << c.id;
        EXPECT_EQ(document.BaseId, kNone) << c.id;
        EXPECT_TRUE(document.NetworkPath.isEmpty()) << c.id;
        EXPECT_EQ(document.GetIdText(), QStringLiteral("#%1").arg(c.id));
    }
}

TEST_F(DbmodelDocRecordTest, ALoadLeavesNothingOfAnEarlierDocument)
{
    // Serves only to make a Data blob with a list entry and a related id, the two things a later
    // load could leave behind.
    KD_Document withList;
    withList.AcceptionMap.FirstList.resize(1);
    withList.AcceptionMap.FirstList[0].ItemId = 5;
    withList.AcceptionMap.FirstList[0].Mask = 1;
    withList.RelatedDocIds = {3};
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,Status,FriendlyName,Data) VALUES "
                        "(60,2,2,'first',%1),(61,6,0,'second',NULL)")
             .arg(SqlQuoteBlob(Saved(withList))));
    KD_Document document;
    ASSERT_TRUE(document.Load(60, false));
    EXPECT_EQ(document.AcceptionMap.FirstList.size(), 1u);
    // The same object is used again. Row 61 has no blob, so nothing would overwrite the lists of
    // document 60 if the load did not clear them.
    ASSERT_TRUE(document.Load(61, false));
    EXPECT_TRUE(document.AcceptionMap.FirstList.empty());
    EXPECT_TRUE(document.RelatedDocIds.empty());
    EXPECT_EQ(document.GetId(), 61u);   // file type 6: its own Id

    // A missing Id is remembered as well: the two failing loads cost one SELECT, and the cache
    // holds an unusable entry for 62.
    long mark = selectMark();
    EXPECT_FALSE(document.Load(62, false));
    EXPECT_EQ(document.m_name, QString());
    EXPECT_EQ(document.Status, 0u);
    EXPECT_FALSE(document.Load(62, false));
    EXPECT_EQ(selectsSince(mark), 1);
    EXPECT_EQ(KD_Document::Cache().at(62).m_unusable, 1);
    // Clearing the object must not reach the cached record of the document it held before.
    EXPECT_EQ(KD_Document::Cache().at(60).m_name, QStringLiteral("first"));
    EXPECT_EQ(document.GetId(), kNone);   // LinkedDocId of a new record
}

TEST_F(DbmodelDocRecordTest, TheTypeNameJoinsTheLinkedTypeAndTheSubcategory)
{
    exec(QStringLiteral("INSERT INTO kd_subcategories VALUES (4,'Body',9,NULL,NULL),(5,'Body',9,NULL,NULL)"));
    // Links subcategory 4 to production type 12. Subcategory 5 has the same name and category but
    // no link, so the differences below come from the link alone.
    exec(QStringLiteral("INSERT INTO kd_to_rm VALUES (1,12,'4')"));
    exec(QStringLiteral("INSERT INTO rm_doctype VALUES (12,'Drawing')"));
    KD_Document linked;
    linked.SubType = 4;
    EXPECT_EQ(linked.GetTypeName(), QStringLiteral("Drawing (Body )"));
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,SubType,Status,BaseId) VALUES (20,2,4,0,4294967295),(21,2,5,0,4294967295)"));
    EXPECT_EQ(CreateKdDocumentRef(20, 0)->m_document->m_documentType, 12u);
    // Without a link the type is 0xFFFF, the low 16 bits of the unset id.
    EXPECT_EQ(CreateKdDocumentRef(21, 0)->m_document->m_documentType, 0xFFFFu);
    KD_Document unlinked;
    unlinked.SubType = 5;
    EXPECT_EQ(unlinked.GetTypeName(), QStringLiteral("Body"));
    unlinked.SubType = 6;
    // A subcategory that does not exist gives an empty name, neither "n/a" nor "error".
    EXPECT_EQ(unlinked.GetTypeName(), QString());
}

// ---- Design documents: saving -------------------------------------------------------------------

TEST_F(DbmodelDocRecordTest, TheCheckedSaveRefusesDuplicateNames)
{
    // Builds an unsaved document in which only the name, the file name and the file type vary. The
    // apostrophe in the user name would break an INSERT that did not quote it.
    auto make = [](const char* name, const char* fileName, uint32_t fileType) {
        KD_Document document;
        document.CatTreeId = 1;
        document.m_name = QString::fromUtf8(name);
        document.m_fileName = QString::fromUtf8(fileName);
        document.FileType = fileType;
        document.SubType = 3;
        document.UserAdded = QStringLiteral("O'Neil");
        return document;
    };
    KD_Document first = make("Doc", "f.pdf", 2);
    ASSERT_TRUE(first.SaveChecked(false, false));
    EXPECT_NE(first.Id, kNone);
    EXPECT_EQ(first.hash.size(), 40);
    EXPECT_NE(first.DateAdded, 0);
    // ParentId was not set and must be stored as NULL. It is wrapped in ISNULL because CONCAT with
    // a NULL argument would make the whole result NULL.
    EXPECT_EQ(column(QStringLiteral("SELECT CONCAT(CatTreePath,'|',UserAdded,'|',ISNULL(ParentId),'|',hash) FROM kd_documents WHERE Id=%1").arg(first.Id)),
              RM_CATTREE_ITEM::GetPath(1) + QStringLiteral("|O'Neil|1|") + first.hash);

    struct Case {
        const char* name;
        const char* fileName;
        uint32_t fileType;
        const char* message;   // "" when the save goes through
    };
    // Measured against the first document (Doc, f.pdf, type 2), the same file name is refused for
    // type 2 but accepted for type 1, and the same document name is refused for type 2 but
    // accepted for type 4. Accepted rows stay in the table and count for the rows after them.
    const Case cases[] = {
        {"Other", "f.pdf", 2, "Такое имя файла уже есть"},
        {"Other", "f.pdf", 1, ""},
        {"Doc", "g.pdf", 2, "Такое имя документа для данного типа документа и генератора уже есть"},
        {"Doc", "h.pdf", 4, ""},
    };
    for (const Case& c : cases) {
        messages().clear();
        KD_Document document = make(c.name, c.fileName, c.fileType);
        EXPECT_EQ(document.SaveChecked(false, false), !*c.message) << c.name << c.fileName;
        EXPECT_EQ(messages().join(QString()), QString::fromUtf8(c.message)) << c.name << c.fileName;
    }

    // A stored document whose names are unchanged runs no duplicate query; its parent is quoted.
    first.Status = 1;
    first.ParentId = 5;
    long mark = selectMark();
    ASSERT_TRUE(first.SaveChecked(false, false));
    EXPECT_EQ(selectsSince(mark), 0);
    EXPECT_EQ(column(QStringLiteral("SELECT CONCAT(Status,'/',ParentId) FROM kd_documents WHERE Id=%1").arg(first.Id)),
              QStringLiteral("1/5"));
    // The last row above stored h.pdf with file type 4. This document has type 2 and is still
    // refused, so the file name check does not compare within a single type only. The changed name
    // also brings back the duplicate query that the unchanged save left out.
    first.m_fileName = QStringLiteral("h.pdf");
    EXPECT_FALSE(first.SaveChecked(false, false));
}

TEST_F(DbmodelDocRecordTest, RemovalPromotesTheNewestVersion)
{
    // Document 60 is the current one with Status 2. The other three are its archived versions and
    // point to it through BaseId.
    exec(QStringLiteral("INSERT INTO kd_documents (Id,CatTreeId,FileType,FriendlyName,FileName,BaseId,Status,archived,DateAdded) VALUES "
                        "(60,1,2,'D','d.pdf',4294967295,2,0,'2026-01-01 00:00:00'),"
                        "(61,1,2,'D','d1.pdf',60,3,1,'2026-01-02 00:00:00'),"
                        "(63,1,2,'D','d3.pdf',60,3,1,'2026-01-03 00:00:00'),"
                        "(62,1,2,'D','d2.pdf',60,3,1,'2026-01-03 00:00:00')"));
    // 62 and 63 were added within one second: the higher Id is the newer.
    KD_Document base;
    ASSERT_TRUE(base.Load(60, false));
    CUIntArray versions;
    ASSERT_TRUE(base.GetVersions(versions));
    // Versions come oldest first, so the last entry is the one to promote.
    EXPECT_EQ(versions, (CUIntArray{61, 62, 63}));

    // A failing trigger in the middle of the promotion leaves everything as it was.
    exec(QStringLiteral("CREATE TRIGGER refuse62 BEFORE UPDATE ON kd_documents FOR EACH ROW "
                        "BEGIN IF NEW.Id = 62 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END"));
    const QString before = column(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(Id,':',BaseId,':',Status,':',archived) ORDER BY Id) FROM kd_documents"));
    EXPECT_FALSE(base.Remove());
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(Id,':',BaseId,':',Status,':',archived) ORDER BY Id) FROM kd_documents")), before);
    // The cache must not run ahead of a change that was undone. If 63 is not cached at all, the
    // expected value is used and the check passes.
    EXPECT_EQ(KD_Document::Cache().count(63) ? KD_Document::Cache().at(63).BaseId : 60u, 60u);
    exec(QStringLiteral("DROP TRIGGER refuse62"));

    ASSERT_TRUE(base.Remove());
    // Version 63 takes over the role of 60: no BaseId, Status 2, not archived. 61 and 62 now
    // belong to 63 and keep their own state.
    EXPECT_EQ(column(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(Id,':',BaseId,':',Status,':',archived) ORDER BY Id) FROM kd_documents")),
              QStringLiteral("61:63:3:1,62:63:3:1,63:4294967295:2:0"));
    EXPECT_EQ(KD_Document::Cache().count(60), 0u);
}

TEST_F(DbmodelDocRecordTest, ACheckedOutDocumentIsNotRemoved)
{
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,BaseId,Status) VALUES (70,2,4294967295,0)"));
    // A row in kd_editdocs means that a user has the document open for editing. The name in the
    // message comes from workerstable through the UserId.
    exec(QStringLiteral("INSERT INTO kd_editdocs (DocId,UserId,EditTime,Note) VALUES (70,12,NOW(),NULL)"));
    exec(QStringLiteral("INSERT INTO workerstable (Id,Name) VALUES (12,'petrov')"));
    KD_Document document;
    ASSERT_TRUE(document.Load(70, false));
    std::vector<KD_EditDoc> editors;
    ASSERT_TRUE(KD_ReadEditDocs(70, editors));
    EXPECT_EQ(editors[0].UserId, 12u);
    EXPECT_NE(editors[0].Time, 0);
    EXPECT_EQ(editors[0].Text, QStringLiteral("n/a"));
    EXPECT_FALSE(document.Remove());
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Документ редактируется пользователем petrov")});
    // The refusal comes before anything is deleted, so the row is still there.
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM kd_documents WHERE Id=70")), QStringLiteral("1"));
}

TEST_F(DbmodelDocRecordTest, TheNetworkFileIsTakenOverOncePerHour)
{
    const QString file = m_data.filePath(QStringLiteral("source.pdf"));
    ASSERT_TRUE(WriteFile(file, "network!"));
    // A folder with a file's name: the path exists, but there is no content to take over.
    QDir().mkpath(m_data.filePath(QStringLiteral("folder.pdf")));
    struct Case {
        uint32_t id;
        const char* path;
        const char* lastCheck;          // SQL value of LastUpdateCheck
        const char* content;            // expected stored content, "NULL" for none
        bool dateRecorded;
    };
    // The file is read only when the last check is an hour or more back or never took place. Row
    // 80 was checked two hours ago and is filled, row 81 ten minutes ago and is left alone. Rows
    // 82 and 83 are due, but without a readable file neither content nor file date is stored.
    const Case cases[] = {
        {80, "source.pdf", "NOW() - INTERVAL 2 HOUR", "network!", true},
        {81, "source.pdf", "NOW() - INTERVAL 10 MINUTE", "NULL", false},
        {82, "folder.pdf", "NULL", "NULL", false},
        {83, "absent.pdf", "NULL", "NULL", false},
    };
    for (const Case& c : cases) {
        exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,BaseId,Status,NetworkPath,LastUpdateCheck) VALUES "
                            "(%1,2,4294967295,0,%2,%3)")
                 .arg(c.id)
                 .arg(SqlQuote(m_data.filePath(QString::fromUtf8(c.path))), QString::fromUtf8(c.lastCheck)));
        KD_Document document;
        // Loading alone sets off the check; nothing else is called before the table is read.
        ASSERT_TRUE(document.Load(c.id, false)) << c.id;
        EXPECT_EQ(column(QStringLiteral("SELECT IFNULL(Content,'NULL') FROM kd_documents WHERE Id=%1").arg(c.id)),
                  QString::fromUtf8(c.content))
            << c.id;
        EXPECT_EQ(column(QStringLiteral("SELECT ISNULL(LastFileDate) FROM kd_documents WHERE Id=%1").arg(c.id)),
                  c.dateRecorded ? QStringLiteral("0") : QStringLiteral("1"))
            << c.id;
    }
    // Within the hour the same client does not ask again.
    const long mark = selectMark();
    KD_Document again;
    ASSERT_TRUE(again.Load(80, false));
    EXPECT_EQ(selectsSince(mark), 0);
    EXPECT_FALSE(again.CheckFileDate(false));
    // A forced check of a missing file says so.
    KD_Document missing;
    ASSERT_TRUE(missing.Load(83, false));
    EXPECT_FALSE(missing.CheckFileDate(true));
    // The list holds this one message, so the ordinary loads of the folder and of the missing file
    // above reported nothing to the user.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Указанный файл не найден")});
}

// ---- Catalogues -------------------------------------------------------------------------------------

TEST_F(DbmodelDocRecordTest, SubcategoriesAreReadOnceUntilOneIsDeleted)
{
    // The two text columns are stored in reverse: the fourth column becomes Text2 and the fifth
    // Text1.
    exec(QStringLiteral("INSERT INTO kd_subcategories VALUES (1,'A',7,'second','first'),(2,'B',7,NULL,NULL),(3,NULL,8,NULL,NULL)"));
    long mark = selectMark();
    KD_SubCategory found;
    ASSERT_TRUE(KD_FindSubCategory(1, found));
    EXPECT_EQ(found.Name, QStringLiteral("A"));
    EXPECT_EQ(found.CatId, 7u);
    EXPECT_EQ(found.Text1, QStringLiteral("first"));
    EXPECT_EQ(found.Text2, QStringLiteral("second"));
    ASSERT_TRUE(KD_FindSubCategory(3, found));
    EXPECT_EQ(found.Name, QStringLiteral("n/a"));
    EXPECT_FALSE(KD_FindSubCategory(99, found));
    // A failed lookup leaves the output as it was, so the caller must go by the return value and
    // not by the content.
    EXPECT_EQ(found.Id, 3u);
    // One SELECT reads the whole table. It serves the two hits and also the miss for 99.
    EXPECT_EQ(selectsSince(mark), 1);

    const KD_SubCategory::Map* seven = nullptr;
    ASSERT_TRUE(KD_SubCategory::LoadByCategory(7, &seven, false));
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->size(), 2u);

    KD_SubCategory doomed;
    doomed.Id = 2;
    ASSERT_TRUE(doomed.Delete());
    mark = selectMark();
    EXPECT_FALSE(KD_FindSubCategory(2, found));
    EXPECT_TRUE(KD_FindSubCategory(1, found));
    // The deletion discards the list, and the next lookup reads it again once. The miss for 2 and
    // the hit for 1 share that query.
    EXPECT_EQ(selectsSince(mark), 1);
}

TEST_F(DbmodelDocRecordTest, ALaterTypeLinkRowWins)
{
    long mark = selectMark();
    EXPECT_EQ(KD_ToRmLookup(3), kNone);
    EXPECT_EQ(KD_ToRmLookup(3), kNone);
    EXPECT_EQ(selectsSince(mark), 2);   // an empty table is read again
    // Subcategory 5 appears in both rows, and the second row overwrites the link of the first: 5
    // leads to 14, while 3 still leads to 12.
    exec(QStringLiteral("INSERT INTO kd_to_rm VALUES (1,12,'3,5'),(2,14,'5')"));
    EXPECT_EQ(KD_ToRmLookup(3), 12u);
    EXPECT_EQ(KD_ToRmLookup(5), 14u);
    EXPECT_EQ(KD_ToRmLookup(7), kNone);
    std::vector<KD_TO_RM> links;
    ASSERT_TRUE(KD_LoadToRm(links));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].SubTypes, (CUIntArray{3, 5}));
}

// A specification blob of nested specifications only.
QByteArray SpecOf(std::initializer_list<uint32_t> nested)
{
    Bytes bytes;
    // The count has to match the entries that follow. Each entry has its own "V1", and the kind
    // byte 1 marks a nested specification.
    bytes.raw("V3").u32(uint32_t(nested.size()));
    for (uint32_t id : nested)
        bytes.raw("V1").u8(1).str(QString()).str(QString()).u32(1).u8(0).u32(id).u32(0).str(QString());
    // Closes with an acception map of two empty lists and the text of the specification, which the
    // test expects in Text.
    bytes.raw("V0").u32(0).u32(0).str(QStringLiteral("spec"));
    return bytes;
}

TEST_F(DbmodelDocRecordTest, SpecificationsThatContainEachOtherLoadOnce)
{
    // Specification 2 contains itself, and 3 contains 4, 4 contains 5, 5 contains 4 again. Loading
    // without a guard would never end for either.
    exec(QStringLiteral("INSERT INTO kd_spec (Id,Value1,Text2,Data) VALUES (2,0,'self',%1),(3,0,'a',%2),(4,0,'b',%3),(5,0,'c',%4)")
             .arg(SqlQuoteBlob(SpecOf({2})), SqlQuoteBlob(SpecOf({4})), SqlQuoteBlob(SpecOf({5})), SqlQuoteBlob(SpecOf({4}))));
    KD_Spec self;
    long mark = selectMark();
    ASSERT_TRUE(self.Load(2, false));
    EXPECT_EQ(selectsSince(mark), 1);
    ASSERT_EQ(self.Elements.size(), 1u);
    ASSERT_TRUE(self.Elements[0]->Spec);
    EXPECT_EQ(self.Elements[0]->Spec->Id, 2u);
    // The inner occurrence is an object with the right Id but without elements, since its loading
    // was still under way when it was reached.
    EXPECT_TRUE(self.Elements[0]->Spec->Elements.empty());
    EXPECT_EQ(self.Text, QStringLiteral("spec"));
    // The loading mark must be gone afterwards, otherwise the next load of 2 would stay empty as
    // well.
    EXPECT_FALSE(KD_Spec::IsBeingLoaded(2));

    // A -> B -> C -> B: B inside C is not loaded again.
    KD_Spec a;
    ASSERT_TRUE(a.Load(3, false));
    const KD_Spec& b = *a.Elements.at(0)->Spec;
    EXPECT_EQ(b.Id, 4u);
    const KD_Spec& c = *b.Elements.at(0)->Spec;
    EXPECT_EQ(c.Id, 5u);
    const KD_Spec& innerB = *c.Elements.at(0)->Spec;
    EXPECT_EQ(innerB.Id, 4u);
    EXPECT_TRUE(innerB.Elements.empty());
}

TEST_F(DbmodelDocRecordTest, AnOldSpecificationDropsDocumentsOfNoUse)
{
    // The old blob below names three documents: 90 is usable, 91 does not exist, and 92 is a
    // version superseded by 90. Only 90 may remain as an element.
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,BaseId,Status,FriendlyName) VALUES "
                        "(90,2,4294967295,0,'kept'),(92,2,90,3,'superseded')"));
    KD_AuthGroup group;
    group.Users.resize(2);
    group.Users[0].UserId = 1;
    group.Users[1].UserId = 2;
    group.Users[1].Flag1 = 0;
    Bytes blob;
    // The oldest form lists its documents as Id, a number and a text, and is followed by an
    // authorisation group in place of an acception map.
    blob.raw("V0").u32(3).u32(90).u32(1).str(QStringLiteral("t")).u32(91).u32(2).str(QString()).u32(92).u32(3).str(QString());
    exec(QStringLiteral("INSERT INTO kd_spec (Id,Data,Date6) VALUES (1,%1,'2026-01-02 03:04:05')")
             .arg(SqlQuoteBlob(blob.data() + Saved(group))));
    KD_Spec spec;
    ASSERT_TRUE(spec.Load(1, false));
    ASSERT_EQ(spec.Elements.size(), 1u);
    EXPECT_EQ(spec.Elements[0]->Document->m_name, QStringLiteral("kept"));
    EXPECT_EQ(spec.Elements[0]->Text2, QStringLiteral("t"));
    EXPECT_EQ(spec.Date6, 1767323045);
    EXPECT_EQ(spec.Text2, QStringLiteral("n/a"));
    ASSERT_EQ(spec.AcceptionMap.FirstList.size(), 1u);
    // The group's users are divided as in old design documents: Flag1 1 gives the first list and
    // mask 1, Flag1 0 the second list and mask 4.
    EXPECT_EQ(spec.AcceptionMap.FirstList[0].Mask, 1u);
    ASSERT_EQ(spec.AcceptionMap.SecondList.size(), 1u);
    EXPECT_EQ(spec.AcceptionMap.SecondList[0].Mask, 4u);

    // Copies share the elements; the last holder frees them.
    const KD_Document* document = spec.Elements[0]->Document.get();
    {
        KD_Spec copy = spec;
        EXPECT_EQ(copy.Elements[0]->Document.get(), document);
    }
    EXPECT_EQ(spec.Elements[0]->Document->m_name, QStringLiteral("kept"));
    // Reading again into a specification that holds elements releases them first.
    ASSERT_TRUE(spec.LoadFromString(SpecOf({})));
    EXPECT_TRUE(spec.Elements.empty());
}

TEST_F(DbmodelDocRecordTest, AnAuthorisationGroupKeepsTheRequestedId)
{
    KD_AuthGroup stored;
    stored.Users.resize(1);
    stored.Users[0].UserId = 3;
    exec(QStringLiteral("INSERT INTO kd_authgroups VALUES (8,5,'Group',%1)").arg(SqlQuoteBlob(Saved(stored))));
    KD_AuthGroup group;
    ASSERT_TRUE(group.Load(8));
    // The Id is not taken from the blob, whose group was saved without one. It has to be the Id
    // that was asked for.
    EXPECT_EQ(group.Id, 8u);
    EXPECT_EQ(group.GroupValue, 5u);
    EXPECT_EQ(group.Name, QStringLiteral("Group"));
    ASSERT_EQ(group.Users.size(), 1u);
    EXPECT_EQ(group.Users[0].UserId, 3u);
    // Temporary objects show that the answer does not hang on the object: Id 9 fails, and Id 8 is
    // found by a new one without a query.
    EXPECT_FALSE(KD_AuthGroup().Load(9));
    const long mark = selectMark();
    EXPECT_TRUE(KD_AuthGroup().Load(8));
    EXPECT_EQ(selectsSince(mark), 0);
}

} // namespace

namespace {

// A connection lost inside a transaction is not made again behind the caller's back: the rest
// would run in autocommit. Outside a transaction the recordset repairs it as before.
TEST_F(DbmodelDocRecordTest, ALostConnectionInsideATransactionIsNotRepaired)
{
    // A second connection gives the KILL, so that the main connection is ended from outside, as a
    // server would do it.
    std::unique_ptr<CMySQLDatabase> second = openSecond();
    ASSERT_TRUE(second);
    auto killMain = [&] {
        // The number is asked for on every call, because the main connection has a different one
        // after each repair.
        const QString id = scalar(QStringLiteral("SELECT CONNECTION_ID()"));
        second->ExecuteSQL(QStringLiteral("KILL ") + id);
        // The last repair lies long enough back for the next lost connection to be repaired.
        g_lastReconnectTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()
            - 60000;
    };
    g_mainDatabase.BeginTrans();
    ASSERT_TRUE(g_mainDatabase.InTransaction());
    killMain();
    CMySQLRecordset rows;
    EXPECT_THROW(rows.Open(QStringLiteral("SELECT COUNT(*) FROM kd_documents"), true), CMySQLDatabaseException);
    // The loss does not end the transaction for the caller. It stays open until Rollback, so
    // statements in between cannot slip through as if they stood alone.
    EXPECT_TRUE(g_mainDatabase.InTransaction());
    g_mainDatabase.Rollback();
    EXPECT_FALSE(g_mainDatabase.InTransaction());

    killMain();
    // The same query that threw inside the transaction now succeeds on a new connection.
    EXPECT_TRUE(rows.Open(QStringLiteral("SELECT COUNT(*) FROM kd_documents"), true));
    // Session settings end with their connection, so the time zone has to be set again on the new
    // one for stored dates to read as UTC.
    exec(QStringLiteral("SET time_zone='+00:00'"));
}

} // namespace

namespace {

// The network-file check writes to the database; inside a transaction, whose rollback would
// undo it while the cache kept it, loads leave it out.
TEST_F(DbmodelDocRecordTest, LoadsInsideATransactionLeaveTheNetworkFileAlone)
{
    const QString file = m_data.filePath(QStringLiteral("source.pdf"));
    ASSERT_TRUE(WriteFile(file, "network!"));
    // LastUpdateCheck is not given and stays NULL, so the check would be due on the first load.
    exec(QStringLiteral("INSERT INTO kd_documents (Id,FileType,BaseId,Status,NetworkPath) VALUES (85,2,4294967295,0,%1)")
             .arg(SqlQuote(file)));
    g_mainDatabase.BeginTrans();
    KD_Document inside;
    ASSERT_TRUE(inside.Load(85, false));
    g_mainDatabase.Rollback();
    // Both columns are still NULL, which gives "11". The rollback alone would also undo a write,
    // so the load below completes the proof: it must still find the check due.
    EXPECT_EQ(column(QStringLiteral("SELECT CONCAT(ISNULL(Content),ISNULL(LastUpdateCheck)) FROM kd_documents WHERE Id=85")),
              QStringLiteral("11"));
    KD_Document outside;
    // Asks for a reload, so the record cached inside the transaction does not answer in place of
    // the row.
    ASSERT_TRUE(outside.Load(85, true));
    EXPECT_EQ(column(QStringLiteral("SELECT IFNULL(Content,'NULL') FROM kd_documents WHERE Id=85")), QStringLiteral("network!"));
}

} // namespace
