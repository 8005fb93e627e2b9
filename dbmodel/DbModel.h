#pragma once
// The common ground of the production and document database records: the names of the
// tables, the Id/name lists shared per table, the subsystem-wide cache reset and the small file
// helper of the document store.
//
// Every record of this library follows the same conventions: it derives from DB_ELEMENT (Id
// kNotStored = not stored), reads a row by column position, keeps id lists as "," texts
// (SplitUInts/JoinUInts), and keeps structured members as blobs of the versioned record stream
// (RM_STRUCTWITHDATA::SaveToString/LoadFromString), which go into statements as bytes through
// SqlQuoteBlob. Records are copied member by member.
//
// Process-wide objects (caches, lists, the global user record, the table names) are function
// statics: made on first use, destroyed at exit.
//
// Threads: the whole library runs on the user-interface thread, without locks.

#include "framework/core/StringList.h"

#include <QString>

#include <memory>

// The tables of the production and document database whose names the program keeps.
enum class DbTable {
    Generators,             // "generatorstable"
    AdditionalGeneratorInfo,
    ComponentSet,
    GenPars,
    Workers,                // "workerstable"
    Devices,
    Instruments,
    InstrumentNames,
    NoiseRefs,
    Specs,
    SpecValuePars,
    UserMethods,
    Routes,
    Msk,
    Subtypes,
    WasteCodes,
    WasteActs,
    Consumers,
    Filters,
    StatusTypes,
    TechNotes,
    Components,
    ComponentsAdded,
    ComponentsGen,
    ComponentLists,
    ComponentOrders,
    ComponentPars,
    ComponentLog,
    CatTree,
    Documents,
    ConsumerDocs,
    AdditionalDocs,
    DocTypes,
    KdDocuments,
    KdCategories,
    KdSubcategories,
    UserValues,
    InstrumentTypes,
    WorkingCentres,
    SysApps,
    KdSpec,
    KdAuthGroups,
    KdToRm,
    KdAcceptionJournal,
    KdNotifications,
    KdUserNotifications,
    KdEditDocs,
};

// The table's name as the server knows it ("rm_cattree" for DbTable::CatTree ...).
const QString& TableName(DbTable table);
// The column list the design-document loader selects from "kd_documents".
const QString& KdDocumentColumns();

// The Id/name list of one table, filled by LoadFromDB (framework/db): table name, name column
// and the items.
class RM_DATABASEIDLIST : public RM_STRINGLIST {
};

// Sets list to the shared Id/name list of table ("SELECT Id,name FROM <table>", all rows). The
// first call for a table runs the query; later calls share the list without one. A load that
// failed (a database error, a closed connection) keeps the list but marks it not loaded, so the
// next call fills the same object again, and holders of the earlier reference see it filled.
// table is the program's own table name, never outside input.
void GetTableIdNameList(const QString& table, std::shared_ptr<RM_DATABASEIDLIST>& list);

// The two process-wide lists that their record families fill with LoadFromDB: the working
// centres of "rm_workingcentre" and the document types of "rm_doctype".
RM_DATABASEIDLIST& WorkingCentreList();
RM_DATABASEIDLIST& DocumentTypeList();

// Empties every cache of the subsystem (users and the offline map with its loaded flag,
// statuses, customers, components, the category tree, the shared Id/name lists, the document
// store's caches) and empties the two process-wide lists. Objects that callers still hold (category nodes, shared lists)
// stay valid. Document handles are not touched: their pool lives until exit.
void ClearDbModelCaches();

// True when the file does not exist; otherwise gives the owner write permission (a read-only
// file stays deletable) and removes it, true when it is gone.
bool ForceDeleteFile(const QString& path);
