// The document store without a server: page lists, the opening decisions through a recording
// launcher, and the stored forms of the design-document blobs and user libraries.

#include "Bytes.h"

#include "dbmodel/DesignDocs.h"
#include "dbmodel/DocCatalogues.h"
#include "dbmodel/DocLibrary.h"
#include "dbmodel/Documents.h"
#include "dbmodel/Launcher.h"
#include "framework/core/Profile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Gives an expected item in one expression. The arguments run id, type, stage, mask, while the
// stored form puts the type byte before the id, so byte images cannot be read off in this order.
KD_AcceptionMap_Item Entry(uint32_t id, uint32_t type, uint32_t stage, uint32_t mask)
{
    KD_AcceptionMap_Item item;
    item.ItemId = id;
    item.ItemType = type;
    item.Stage = stage;
    item.Mask = mask;
    return item;
}

// Runs each string through ParsePageRanges and, unparsed, through BuildViewerArguments, so the
// pair list and the first page shown by the viewer are checked against the same input.
TEST(DbmodelDocPages, ParsePageRangesKeepsNonZeroPairs)
{
    struct Case {
        const char* pages;
        Pairs pairs;
        const char* firstPage;   // the "-page" argument a view-only open passes, "" for none
    };
    // Pairs keep the order of the text, but the page passed is the lowest start: "5,2-4" gives
    // (5,5),(2,4) and page 2. A single number becomes a pair with itself. Letters, a range
    // starting at 0 and a range without an end give no pair, and without pairs there is no
    // "-page".
    const Case cases[] = {
        {"1-3,7", {{1, 3}, {7, 7}}, "1"},
        {"5,2-4", {{5, 5}, {2, 4}}, "2"},
        {"a,0-3", {}, ""},
        {"", {}, ""},
        {"4-", {}, ""},
        {"12", {{12, 12}}, "12"},
    };
    for (const Case& c : cases) {
        Pairs pairs;
        ParsePageRanges(QString::fromUtf8(c.pages), pairs);
        EXPECT_EQ(pairs, c.pairs) << c.pages;
        const QStringList arguments = BuildViewerArguments(QStringLiteral("/v/a.pdf"), QStringLiteral("a.pdf"),
                                                           QString::fromUtf8(c.pages), false, false, {});
        // indexOf gives -1 when "-page" was left out. That case is compared as an empty string,
        // which in Qt equals the one made from "".
        const qsizetype page = arguments.indexOf(QStringLiteral("-page"));
        EXPECT_EQ(page < 0 ? QString() : arguments.value(page + 1), QString::fromUtf8(c.firstPage)) << c.pages;
    }
}

// Records what would have been opened or started.
class RecordingLauncher : public DocLauncher {
public:
    bool OpenFile(const QString& path) override
    {
        opened.append(path);
        return true;
    }
    // The parameters hide the members of the same name, so the assignments need this-> to reach
    // the record.
    bool StartProgram(const QString& program, const QStringList& arguments, qint64* pid) override
    {
        this->program = program;
        this->arguments = arguments;
        // The caller may pass no pid. When it does pass one, 4242 shows that the number came from
        // this launcher.
        if (pid)
            *pid = 4242;
        return true;
    }

    // Paths accumulate over the calls, whereas program and arguments keep only the last start.
    QStringList opened;
    QString program;
    QStringList arguments;
};

// Points the process-wide launcher and profile path at objects of the fixture for the length of
// one test and puts the earlier ones back afterwards. The open state is reset on both sides, so
// that neither an earlier nor a later test shares it.
class DbmodelDocOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_previousProfile = AppProfilePath();
        // WriteProfileInt in the tests then writes to an ini file in the temporary folder, which
        // disappears with the fixture.
        SetAppProfilePath(m_folder.filePath(QStringLiteral("Mirvane.ini")));
        ResetDocumentOpenState();
        m_previous = SetDocLauncher(&m_launcher);
    }
    void TearDown() override
    {
        // The launcher has to be unregistered here, because m_launcher is destroyed with the
        // fixture and the registered pointer would be left dangling.
        SetDocLauncher(m_previous);
        ResetDocumentOpenState();
        SetAppProfilePath(m_previousProfile);
    }

    QTemporaryDir m_folder;
    QString m_previousProfile;
    RecordingLauncher m_launcher;
    DocLauncher* m_previous = nullptr;
};

// A file goes one of two ways: to the desktop handler through OpenFile, or to this application's
// own executable through StartProgram. Viewer arguments may be built even when the desktop handler
// gets the file, so they are checked separately.
TEST_F(DbmodelDocOpen, EachFileTypeGoesWhereItBelongs)
{
    const QString exe = QCoreApplication::applicationFilePath();
    struct Case {
        const char* path;
        bool open;
        bool viewOnly;
        int useInternalPdf;
        const char* program;         // "" for the desktop handler
        QStringList arguments;       // of the program, or the viewer arguments built
    };
    // Only the .pte rows start the program, whatever the case of the extension and whatever the
    // open flag. UseInternalPDF matters for the view-only pdf: with 1 no arguments are built, with
    // 0 they are, and the djvu row gets them with 1 as well. With pages "2-4", "-page" carries the
    // start 2 and "-print-settings" the whole text. The TIFF row, not view-only, has neither "-x"
    // nor a title.
    const Case cases[] = {
        {"/v/plan.dwg", false, false, 1, "", {}},
        {"/v/plan.dsn", true, false, 1, "", {}},
        {"/v/plan.idml", false, true, 1, "", {}},
        {"/v/report.LE", false, false, 1, "", {}},
        {"/v/Form.pte", true, false, 1, "exe", {"/v/Form.pte", "-edit"}},
        {"/v/Form.PTE", false, false, 1, "exe", {"/v/Form.PTE", "-edit"}},
        {"/v/notes.txt", true, true, 1, "", {}},
        {"/v/a.pdf", false, true, 1, "", {}},
        {"/v/a.pdf", true, false, 0, "", {}},
        {"/v/a.pdf", true, true, 0, "", {"-x", "-title", "a\"b -z.pdf", "-viewonly", "/v/a.pdf", "-page", "2",
                                         "-print-settings", "2-4"}},
        {"/v/a.TIFF", true, false, 1, "", {"/v/a.TIFF", "-page", "2", "-print-settings", "2-4"}},
        {"/v/-b.djvu", true, true, 1, "", {"-x", "-title", "a\"b -z.pdf", "-viewonly", "/v/-b.djvu", "-page", "2",
                                           "-print-settings", "2-4"}},
    };
    for (const Case& c : cases) {
        ResetDocumentOpenState();
        ASSERT_TRUE(WriteProfileInt(QStringLiteral("System"), QStringLiteral("UseInternalPDF"), c.useInternalPdf));
        // Assigning a new value empties the record but keeps the address that SetUp registered.
        m_launcher = RecordingLauncher();
        RM_DOCUMENT document;
        // The quote, the blank and the dash must arrive inside one list element after "-title",
        // neither split nor escaped.
        document.m_fileName = QStringLiteral("a\"b -z.pdf");
        document.m_pages = QStringLiteral("2-4");
        // Starts at a value that neither way produces, so Open must write the pid itself: 0 for
        // the desktop handler, 4242 for a started program.
        qint64 pid = -1;
        const QString path = QString::fromUtf8(c.path);
        EXPECT_TRUE(document.Open(path, &pid, 1, c.open, c.viewOnly, false, {QStringLiteral("-x")})) << c.path;
        if (QByteArray(c.program).isEmpty()) {
            EXPECT_EQ(m_launcher.opened, QStringList{path}) << c.path;
            EXPECT_TRUE(m_launcher.program.isEmpty()) << c.path;
            EXPECT_EQ(pid, 0) << c.path;
            // OpenFile receives only a path, so the arguments that were built can be seen only
            // through LastViewerArguments.
            EXPECT_EQ(LastViewerArguments(), c.arguments) << c.path;
        } else {
            EXPECT_TRUE(m_launcher.opened.isEmpty()) << c.path;
            EXPECT_EQ(m_launcher.program, exe) << c.path;
            EXPECT_EQ(m_launcher.arguments, c.arguments) << c.path;
            EXPECT_EQ(pid, 4242) << c.path;
        }
    }
}

// The number after "-docid" packs three things into 32 bits: bit 31 for a design document, the
// reference flag from bit 27 up, and the Id in the low bits.
TEST_F(DbmodelDocOpen, APteOfAHandleCarriesItsDocumentNumber)
{
    RM_COMBINEDDOCUMENT handle;
    handle.m_isDesign = 1;
    auto document = std::make_unique<KD_Document>();
    document->Id = 30;
    document->FileType = 6;   // GetId is then the Id
    document->m_referenceFlag = 3;
    document->m_handle = &handle;
    // The handle takes ownership in the next line, which leaves the unique_ptr empty, so the plain
    // pointer is fetched first. It stays valid as long as the handle on the stack does.
    KD_Document* raw = document.get();
    handle.m_document = std::move(document);
    EXPECT_TRUE(raw->Open(QStringLiteral("/v/x.pte"), nullptr, 1, true, false, true, {}));
    // 2147483648 + 402653184 + 30 = 2550136862. The parts share no bits, so adding them equals
    // or-ing them. The unsigned literals matter, since bit 31 does not fit a signed int.
    const uint32_t expected = (1u << 31) + (3u << 27) + 30u;
    EXPECT_EQ(m_launcher.arguments,
              (QStringList{QStringLiteral("/v/x.pte"), QStringLiteral("-edit"), QStringLiteral("-docid"),
                           QString::number(expected)}));
}

// ---- Design-document blobs -----------------------------------------------------------------------

TEST(DbmodelDocBlob, DesignDocumentDataHasItsStoredForm)
{
    // A blob opens with "V" and a version digit: 56 34 reads "V4". The eight ff bytes are two
    // unset ids, and the later 56 30 opens the acception map, whose two lists are both empty.
    KD_Document fresh;
    EXPECT_EQ(Saved(fresh).toHex(' '),
              QByteArray("56 34 ff ff ff ff ff ff ff ff 07 00 00 00 56 30 00 00 00 00 00 00 00 00 00 00 00 00 "
                         "56 31 00 00 00 00 00 00 00 00"));
    // The type was not set and is stored as the byte 00 after "V0". Then come id, stage and mask
    // as 32-bit numbers with the low byte first, so 5 is 05 00 00 00.
    KD_AcceptionMap_Item item;
    item.ItemId = 5;
    item.Stage = 0;
    item.Mask = 1;
    EXPECT_EQ(Saved(item).toHex(' '), QByteArray("56 30 00 05 00 00 00 00 00 00 00 01 00 00 00"));

    KD_Document full;
    full.ContentDocId = 3;
    full.LinkedDocId = 4;
    full.BlobValue1 = 9;
    full.BlobValue2 = 11;
    full.AcceptionMap.FirstList = {Entry(5, 0, 0, 1)};
    full.AcceptionMap.SecondList = {Entry(7, 1, 2, 4), Entry(8, 0, 1, 12)};
    full.DocsToTrack.m_items.resize(1);
    full.DocsToTrack.m_items[0].DocumentId = 77;
    full.RelatedDocIds = {40, 41};
    KD_Document read;
    ASSERT_TRUE(read.LoadFromString(Saved(full)));
    // Equal images show that loading lost nothing that saving writes. A field that saving itself
    // dropped would go unnoticed, which is why two of the lists are also compared directly.
    EXPECT_EQ(Saved(read), Saved(full));
    EXPECT_EQ(read.AcceptionMap.SecondList, full.AcceptionMap.SecondList);
    EXPECT_EQ(read.RelatedDocIds, full.RelatedDocIds);
}

// A "V1" document holds a whole authorisation group where newer ones hold an acception map.
// Loading sorts its users by Flag1: users 1 and 3 have 1 and go to the first list with mask 1,
// user 2 has 0 and goes to the second list with mask 4.
TEST(DbmodelDocBlob, OldGroupsGiveEachUserTheRoleOfItsOwnList)
{
    KD_AuthGroup group;
    group.Users.resize(3);
    group.Users[0].UserId = 1;   // Flag1 1: developers
    group.Users[1].UserId = 2;
    group.Users[1].Flag1 = 0;
    group.Users[2].UserId = 3;
    Bytes blob;
    blob.raw("V1").u32(10).u32(20).u32(7);
    // The old form is two ids and a further number, then the group's own image, then one more
    // 32-bit zero. The parts are joined without separators, so a wrong length in one would shift
    // all that follow.
    const QByteArray image = blob.data() + Saved(group) + Bytes().u32(0).data();
    KD_Document document;
    ASSERT_TRUE(document.LoadFromString(image));
    EXPECT_EQ(document.ContentDocId, 10u);
    EXPECT_EQ(document.LinkedDocId, 20u);
    const KD_AcceptionItems first = {Entry(1, 0, 0, 1), Entry(3, 0, 0, 1)};
    const KD_AcceptionItems second = {Entry(2, 0, 0, 4)};
    EXPECT_EQ(document.AcceptionMap.FirstList, first);
    EXPECT_EQ(document.AcceptionMap.SecondList, second);
    EXPECT_TRUE(document.DocsToTrack.m_items.empty());
    EXPECT_TRUE(document.RelatedDocIds.empty());
}

TEST(DbmodelDocBlob, ANewerVersionOrAnImpossibleCountIsRefused)
{
    KD_Document document;
    document.ContentDocId = 12;
    document.AcceptionMap.FirstList = {Entry(5, 0, 0, 1)};
    const QByteArray before = Saved(document);
    // Saving writes "V4", so "V5" is one version too new. The refusal must come before any field
    // is assigned: the image taken beforehand, with ContentDocId 12 and one list entry, has to
    // come out unchanged.
    EXPECT_FALSE(document.LoadFromString(Bytes().raw("V5").u32(1).u32(2).u32(3).data()));
    EXPECT_EQ(Saved(document), before);

    // A map that claims four thousand million items fails before anything is made.
    KD_AcceptionMap map;
    EXPECT_FALSE(map.LoadFromString(Bytes().raw("V0").u32(0xFFFFFFF0u).data()));
    KD_DocNotify notify;
    // An entry takes five bytes, yet 1073741824 of them are announced with a single byte
    // following.
    EXPECT_FALSE(notify.LoadFromString(Bytes().raw("V0").u32(0x40000000u).u8(0).data()));
    // Masks of 0 take the default of their list.
    ASSERT_TRUE(map.LoadFromString(Bytes().raw("V0").u32(1).raw("V0").u8(0).u32(5).u32(0).u32(0)
                                       .u32(1).raw("V0").u8(1).u32(6).u32(2).u32(0).data()));
    EXPECT_EQ(map.FirstList, (KD_AcceptionItems{Entry(5, 0, 0, 1)}));
    EXPECT_EQ(map.SecondList, (KD_AcceptionItems{Entry(6, 1, 2, 4)}));
}

TEST(DbmodelDocBlob, MemberStreamsKeepTheirFieldOrder)
{
    // The item is written as {9, 1} in memory but stored the other way round, the byte 1 before
    // the 32-bit 9.
    KD_DocNotify notify;
    notify.Items = {{9, 1}};
    EXPECT_EQ(Saved(notify), Bytes().raw("V0").u32(1).u8(1).u32(9).data());

    KD_PDFCOMMENT_ARRAY comments;
    KD_PDFCOMMENT comment;
    comment.Kind = 2;
    comment.Value1 = 3;
    // Filling with one repeated byte makes the expected 64-bit numbers the same in either byte
    // order, so only the length and place of the arrays are tested: eight bytes for each Raw field
    // and sixteen for Block.
    comment.Raw1.fill(0x11);
    comment.Raw2.fill(0x22);
    comment.Value2 = 4;
    comment.Block.fill(0x33);
    comment.Text = QStringLiteral("Да");
    comments.Items = {comment};
    Bytes expected;
    // The text is stored between Raw2 and Value2, so everything after it moves with its length. An
    // empty text would hide a wrong order less clearly than this one does.
    expected.raw("V1").u32(1).u8(2).u32(3).u64(0x1111111111111111ull).u64(0x2222222222222222ull).str(QStringLiteral("Да")).u32(4)
        .u64(0x3333333333333333ull).u64(0x3333333333333333ull);
    EXPECT_EQ(Saved(comments), expected.data());
    KD_PDFCOMMENT_ARRAY read;
    ASSERT_TRUE(read.LoadFromString(expected));
    EXPECT_EQ(Saved(read), expected.data());

    KD_User_Print_Array rights;
    rights.Items = {{5, 6}};
    EXPECT_EQ(Saved(rights), Bytes().raw("V0").u32(1).u32(5).u32(6).data());
}

// ---- User libraries --------------------------------------------------------------------------------

TEST(DbmodelDocLibrary, TheLibraryBlobHasItsStoredForm)
{
    RM_USERLIBRARY library;
    RM_USERLIBRARY_ITEM item;
    item.FolderId = 2;
    item.DocumentId = 9;
    item.Flags = 2;
    item.TimeRead = 0x65000000;
    item.TimeAdded = 0x64000000;
    library.Items = {item};
    RM_USERLIBRARY_FOLDER folder;
    folder.Id = 2;
    folder.Name = QStringLiteral("A");
    library.Folders = {folder};
    // After the item's folder, document and flags comes TimeRead and then TimeAdded, low byte
    // first: 00 00 00 65 is 0x65000000. The folder has a "V0" of its own, then its id, the length
    // 1 and 41 for "A".
    const QByteArray golden = QByteArray::fromHex("5630010000000002000000090000000200000000000065000000640100000056300200000001000000" "41");
    EXPECT_EQ(Saved(library), golden);

    // Times after 2038 read back as the unsigned values they were.
    library.Items[0].TimeAdded = 0xF0000000u;
    RM_USERLIBRARY read;
    ASSERT_TRUE(read.LoadFromString(Saved(library)));
    // 0xF0000000 is 4026531840. Read as a signed 32-bit number it would turn into -268435456 in
    // the 64-bit field.
    EXPECT_EQ(read.Items[0].TimeAdded, int64_t(0xF0000000u));
    EXPECT_EQ(read.Items[0].TimeRead, 0x65000000);
    EXPECT_EQ(read.Folders[0].Name, QStringLiteral("A"));
}

// Of the ids 2, 0xFFFFFFFF and 7 a plain maximum would pick the unset id, so loading has to leave
// it out and arrive at 7.
TEST(DbmodelDocLibrary, TheHighestFolderIdSkipsTheUnsetOne)
{
    RM_USERLIBRARY library;
    for (uint32_t id : {2u, 0xFFFFFFFFu, 7u}) {
        RM_USERLIBRARY_FOLDER folder;
        folder.Id = id;
        library.Folders.push_back(folder);
    }
    RM_USERLIBRARY read;
    ASSERT_TRUE(read.LoadFromString(Saved(library)));
    EXPECT_EQ(read.HighestFolderId, 7u);
    // No name was set for this folder. Reading gives the folder with the unset id its fixed name,
    // and the folders keep their stored order.
    EXPECT_EQ(read.Folders[1].Name, QStringLiteral("Автоматически добавленные"));
}

} // namespace
