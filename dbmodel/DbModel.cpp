/*
 * Holds the table names, column list and shared lists that the record classes have in common, with
 * a few small helpers. Id and name lists are loaded on first request per table and then shared
 * between callers, while two further lists are kept as plain objects for others to fill.
 * ClearDbModelCaches empties these together with the caches of the record classes, so that the
 * next use starts from the database again.
 */
#include "dbmodel/DbModel.h"

#include "dbmodel/BlobHelpers.h"
#include "dbmodel/CatTree.h"
#include "dbmodel/Components.h"
#include "dbmodel/Documents.h"
#include "dbmodel/ReferenceLists.h"
#include "dbmodel/Workers.h"
#include "framework/db/DbElement.h"

#include <QHash>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

struct SharedIdList {
    // Present from the first request on, even when loading failed, so loaded has to be tracked
    // separately.
    std::shared_ptr<RM_DATABASEIDLIST> list;
    bool loaded = false;
};

std::map<QString, SharedIdList>& IdListCache()
{
    static std::map<QString, SharedIdList> cache;
    return cache;
}

} // namespace

// Reads a leading number and stops at the first other character: "12:1" gives 12, and text without
// a number gives 0. A caller cannot tell that 0 from a real one.
int dbmodel::Atoi(const QString& text)
{
    return std::atoi(text.toUtf8().constData());
}

// The reference points into a static table and stays valid until exit. A new DbTable value needs
// an entry here, otherwise its name comes back empty.
const QString& TableName(DbTable table)
{
    static const QHash<DbTable, QString> names = {
        {DbTable::Generators, QStringLiteral("generatorstable")},
        {DbTable::AdditionalGeneratorInfo, QStringLiteral("additionalgeneratorinfo")},
        {DbTable::ComponentSet, QStringLiteral("component_set")},
        {DbTable::GenPars, QStringLiteral("gen_pars")},
        {DbTable::Workers, QStringLiteral("workerstable")},
        {DbTable::Devices, QStringLiteral("devicetable")},
        {DbTable::Instruments, QStringLiteral("instr")},
        {DbTable::InstrumentNames, QStringLiteral("instr_names")},
        {DbTable::NoiseRefs, QStringLiteral("noise_refs")},
        {DbTable::Specs, QStringLiteral("rm_specs")},
        {DbTable::SpecValuePars, QStringLiteral("rm_specvalue_pars")},
        {DbTable::UserMethods, QStringLiteral("rm_usermethods")},
        {DbTable::Routes, QStringLiteral("rm_routes")},
        {DbTable::Msk, QStringLiteral("rm_msk")},
        {DbTable::Subtypes, QStringLiteral("rm_subtypes")},
        {DbTable::WasteCodes, QStringLiteral("rm_wastecodes")},
        {DbTable::WasteActs, QStringLiteral("rm_wasteacts")},
        {DbTable::Consumers, QStringLiteral("rm_consumers")},
        {DbTable::Filters, QStringLiteral("rm_filters")},
        {DbTable::StatusTypes, QStringLiteral("rm_statustype")},
        {DbTable::TechNotes, QStringLiteral("rm_technotes")},
        {DbTable::Components, QStringLiteral("rm_components")},
        {DbTable::ComponentsAdded, QStringLiteral("rm_componentsadded")},
        {DbTable::ComponentsGen, QStringLiteral("rm_componentsgen")},
        {DbTable::ComponentLists, QStringLiteral("rm_componentlists")},
        {DbTable::ComponentOrders, QStringLiteral("rm_componentorders")},
        {DbTable::ComponentPars, QStringLiteral("rm_componentpars")},
        {DbTable::ComponentLog, QStringLiteral("rm_component_log")},
        {DbTable::CatTree, QStringLiteral("rm_cattree")},
        {DbTable::Documents, QStringLiteral("rm_documents")},
        {DbTable::ConsumerDocs, QStringLiteral("rm_consumerdocs")},
        {DbTable::AdditionalDocs, QStringLiteral("rm_additionaldocs")},
        {DbTable::DocTypes, QStringLiteral("rm_doctype")},
        {DbTable::KdDocuments, QStringLiteral("kd_documents")},
        {DbTable::KdCategories, QStringLiteral("kd_categories")},
        {DbTable::KdSubcategories, QStringLiteral("kd_subcategories")},
        {DbTable::UserValues, QStringLiteral("rm_uservalues")},
        {DbTable::InstrumentTypes, QStringLiteral("instr_type")},
        {DbTable::WorkingCentres, QStringLiteral("rm_workingcentre")},
        {DbTable::SysApps, QStringLiteral("sysapps")},
        {DbTable::KdSpec, QStringLiteral("kd_spec")},
        {DbTable::KdAuthGroups, QStringLiteral("kd_authgroups")},
        {DbTable::KdToRm, QStringLiteral("kd_to_rm")},
        {DbTable::KdAcceptionJournal, QStringLiteral("kd_acceptionjournal")},
        {DbTable::KdNotifications, QStringLiteral("kd_notifications")},
        {DbTable::KdUserNotifications, QStringLiteral("kd_usernotifications")},
        {DbTable::KdEditDocs, QStringLiteral("kd_editdocs")},
    };
    static const QString none;
    const auto found = names.constFind(table);
    return found == names.constEnd() ? none : *found;
}

const QString& KdDocumentColumns()
{
    // The pieces are joined into one string, so each piece but the last must end with its comma.
    static const QString columns = QStringLiteral(
        "Id,Type,SubType,FileType,FileName,BaseId,Status,LastComment,Data,FriendlyName,UserAdded,DateAdded,"
        "DateFinished,DateAccepted,CatTreeId,Size,CRC,archived,modification,version,DateModif,ParentId,hash,"
        "IsTemplate,PrinterId,NetworkPath,ProductType,ProductId,ExtendedFriendlyName,ProductId2");
    return columns;
}

void GetTableIdNameList(const QString& table, std::shared_ptr<RM_DATABASEIDLIST>& list)
{
    // Creates an empty entry on the first request for a table. The reference stays valid because a
    // std::map does not move its elements.
    SharedIdList& entry = IdListCache()[table];
    if (!entry.list)
        entry.list = std::make_shared<RM_DATABASEIDLIST>();
    // A failed load leaves the flag false, so the next call tries again on the same list object,
    // and callers that already hold it see the result too.
    if (!entry.loaded)
        entry.loaded = LoadFromDB(*entry.list, table, QStringLiteral("name"), QStringLiteral("Id"), QString());
    // The caller shares the cached list instead of getting a copy, so a change made through one
    // pointer shows for every holder.
    list = entry.list;
}

// Starts empty and is not loaded here; callers get the one shared object.
RM_DATABASEIDLIST& WorkingCentreList()
{
    static RM_DATABASEIDLIST list;
    return list;
}

RM_DATABASEIDLIST& DocumentTypeList()
{
    static RM_DATABASEIDLIST list;
    return list;
}

void ClearDbModelCaches()
{
    WORKERINFO::ClearCaches();
    RM_STATUS::ClearCache();
    RM_CONSUMER::ClearCache();
    RM_COMPONENT::Cache().clear();
    RM_CATTREE_ITEM::ClearCache();
    // Callers that still hold a list keep it alive through their shared pointer, but it is cut off
    // from the cache: the next request builds a new one.
    IdListCache().clear();
    // This list and the next are emptied in place, so references to them stay valid but show no
    // entries until they are filled again.
    WorkingCentreList().RemoveAll();
    DocumentTypeList().RemoveAll();
    ClearDocumentCaches();
}

// A path that does not exist counts as success, since the aim is only that no file remains. A
// directory that is not empty cannot be removed and gives false.
bool ForceDeleteFile(const QString& path)
{
    namespace fs = std::filesystem;
    const fs::path file(path.toStdString());
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and is removed.
    if (!fs::exists(fs::symlink_status(file, error)))
        return true;
    // Windows refuses to delete a read-only file, so write permission is added first. A failure
    // here is not decisive: remove sets error anew, and its outcome alone is returned.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, error);
    return fs::remove(file, error) && !error;
}
