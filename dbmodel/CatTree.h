#pragma once
// The category tree of table "rm_cattree": nodes loaded by Id into a process-wide cache, each
// linked to its loaded parent, with the path of ids from the root and a soft delete.
//
// Columns, read by position from "SELECT *": 0 Id, 1 value, 2 parent Id, 3 name, 4 first id
// list, 5 Deleted, 6 second id list, 7 text list, 8 flag. An integer NULL reads as -1, so a NULL
// Deleted or flag reads as set and a NULL parent means no parent.
//
// Ownership: nodes are shared. The cache holds one reference, every caller of Load and every
// child another, so ClearCache and Delete never free a node that someone still holds. Parent
// links never form a loop: a parent that would lead back to the node is left out (the node is
// then a root), so a node that is its own parent or a cycle in the table cannot recurse or leak.
//
// Threads: user-interface thread only, no locks.

#include "framework/core/TextUtils.h"
#include "framework/db/DbElement.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class RM_CATTREE_ITEM : public DB_ELEMENT, public std::enable_shared_from_this<RM_CATTREE_ITEM> {
public:
    QString GetTableName() const override;
    // Soft delete: "UPDATE rm_cattree SET Deleted='1' WHERE Id=..."; on success sets Deleted and
    // clears the whole cache (this node stays valid for its holders). A failed save (a closed
    // connection included) gives false after the save's error report, the cache unchanged.
    bool Delete() override;

    // The cached node of id: a miss (or force) runs "SELECT * FROM rm_cattree WHERE Id='<id>'".
    // An id without a row gives a cached node with that Id and empty values. A forced load reads
    // into a fresh node and, when the query succeeded, copies it into the cached node, so holders
    // of that node see the reload. Null after a database error (the cache unchanged for id).
    static std::shared_ptr<RM_CATTREE_ITEM> Load(uint32_t id, bool force = false);
    // ",root,...,id," of the node's chain of parents; empty when the load fails.
    static QString GetPath(uint32_t id);
    // Drops every cached node (nodes still held by callers live on).
    static void ClearCache();

    int32_t m_value = 0;
    std::shared_ptr<RM_CATTREE_ITEM> m_parent;
    QString m_name;
    CUIntArray m_ids1;
    CUIntArray m_ids2;
    QStringList m_texts;
    uint8_t m_deleted = 0;
    uint8_t m_flag = 0;

private:
    // Reads the row into node (fresh); false on a database error. parentId gets the row's
    // parent (kNotStored for none).
    static bool ReadRow(uint32_t id, RM_CATTREE_ITEM& node, uint32_t& parentId);
    // The parent of node: the cached (or loaded) parent unless its chain leads back to node.
    static std::shared_ptr<RM_CATTREE_ITEM> ResolveParent(const RM_CATTREE_ITEM* node, uint32_t parentId);
};

// The name of category id; empty when it cannot be loaded.
QString GetCategoryName(uint32_t id);
