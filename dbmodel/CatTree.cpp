/*
 * Loads category nodes from the database on demand and links them into a tree shared through one
 * cache. Load takes a node from the cache or lets ReadRow fill a fresh one, then ResolveParent
 * calls Load for the parent, so one call brings in the whole chain up to the root. GetPath and
 * GetCategoryName read from nodes obtained this way. Delete marks the row and then empties the
 * cache.
 */
#include "dbmodel/CatTree.h"

#include "dbmodel/DbModel.h"
#include "framework/db/MySQLRecordset.h"

#include <map>
#include <set>

namespace {

std::map<uint32_t, std::shared_ptr<RM_CATTREE_ITEM>>& NodeCache()
{
    static std::map<uint32_t, std::shared_ptr<RM_CATTREE_ITEM>> cache;
    return cache;
}

CUIntArray IdList(const QString& text)
{
    CUIntArray ids;
    if (!text.isEmpty())
        SplitUInts(text, ids, QStringLiteral(","));
    return ids;
}

} // namespace

QString RM_CATTREE_ITEM::GetTableName() const
{
    return TableName(DbTable::CatTree);
}

bool RM_CATTREE_ITEM::ReadRow(uint32_t id, RM_CATTREE_ITEM& node, uint32_t& parentId)
{
    parentId = kNotStored;
    try {
        CMySQLRecordset rows;
        if (!rows.Open(node.BuildSelect(QString(), id, QString()), true))
            return false;
        node.Id = id;
        // No row is not an error: the node keeps its Id and empty values, and Load caches it, so
        // the query is not repeated.
        if (rows.IsBOF())
            return true;
        node.m_value = rows.GetFieldLong(1);
        node.m_name = rows.GetFieldText(3);
        const int32_t parent = rows.GetFieldLong(2);
        if (parent != -1)
            parentId = uint32_t(parent);
        node.m_ids1 = IdList(rows.GetFieldText(4));
        node.m_deleted = rows.GetFieldLong(5) != 0 ? 1 : 0;
        node.m_ids2 = IdList(rows.GetFieldText(6));
        const QString texts = rows.GetFieldText(7);
        if (!texts.isEmpty()) {
            // A newline anywhere makes it the only separator, so commas can then be part of a
            // text: "a,b\nc" gives "a,b" and "c", while "a,b" gives "a" and "b".
            SplitString(texts, node.m_texts,
                        texts.contains(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral(","));
        }
        node.m_flag = rows.GetFieldLong(8) != 0 ? 1 : 0;
        return true;
    } catch (const CMySQLDatabaseException&) {
        return false;
    }
}

std::shared_ptr<RM_CATTREE_ITEM> RM_CATTREE_ITEM::ResolveParent(const RM_CATTREE_ITEM* node, uint32_t parentId)
{
    if (parentId == kNotStored || parentId == node->Id)
        return nullptr;
    // With rows 5 -> 7 -> 5, loading 5 first makes 7 find 5 in the cache, still without a parent,
    // and link to it. Back in 5, the walk from 7 meets 5, so 5 becomes the root. A parent that
    // fails to load also leaves the node a root.
    std::shared_ptr<RM_CATTREE_ITEM> parent = Load(parentId, false);
    // The links are acyclic by construction, so this walk ends.
    for (const RM_CATTREE_ITEM* above = parent.get(); above; above = above->m_parent.get()) {
        if (above == node)
            return nullptr;
    }
    return parent;
}

std::shared_ptr<RM_CATTREE_ITEM> RM_CATTREE_ITEM::Load(uint32_t id, bool force)
{
    auto& cache = NodeCache();
    const auto found = cache.find(id);
    if (found != cache.end() && !force)
        return found->second;

    auto fresh = std::make_shared<RM_CATTREE_ITEM>();
    uint32_t parentId = kNotStored;
    // Read into a separate object, so a failure halfway through the row never touches the cached
    // node.
    if (!ReadRow(id, *fresh, parentId))
        return nullptr;

    std::shared_ptr<RM_CATTREE_ITEM> node = fresh;
    if (found != cache.end()) {
        node = found->second;
        // Same object for its holders; the enable_shared_from_this part is not copied.
        static_cast<DB_ELEMENT&>(*node) = *fresh;
        node->m_value = fresh->m_value;
        // The old link goes first, so that walks made while the new parent loads do not follow it.
        node->m_parent.reset();
        node->m_name = fresh->m_name;
        node->m_ids1 = fresh->m_ids1;
        node->m_ids2 = fresh->m_ids2;
        node->m_texts = fresh->m_texts;
        node->m_deleted = fresh->m_deleted;
        node->m_flag = fresh->m_flag;
    } else {
        // In the cache before its parent is resolved: a chain that comes back here stops.
        cache[id] = node;
    }
    // Parents are loaded without force: a forced load refreshes this node alone.
    node->m_parent = ResolveParent(node.get(), parentId);
    return node;
}

QString RM_CATTREE_ITEM::GetPath(uint32_t id)
{
    const std::shared_ptr<RM_CATTREE_ITEM> node = Load(id, false);
    if (!node)
        return QString();
    CUIntArray chain;
    std::set<uint32_t> seen;
    // The chain runs from the node up to the root and is reversed below: node 9 under 4 under 1
    // gives ",1,4,9,".
    for (const RM_CATTREE_ITEM* item = node.get(); item && seen.insert(item->Id).second; item = item->m_parent.get())
        chain.push_back(item->Id);
    QString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += QLatin1Char(',') + UIntToText(*it);
    return path + QLatin1Char(',');
}

bool RM_CATTREE_ITEM::Delete()
{
    // Holders keep this node alive through ClearCache; a node made on the stack has none.
    const std::shared_ptr<RM_CATTREE_ITEM> keep = weak_from_this().lock();
    if (!Save(QStringLiteral("Deleted='1'"), true))
        return false;
    m_deleted = 1;
    ClearCache();
    return true;
}

// Afterwards Load builds new objects, so nodes still held no longer see forced reloads.
void RM_CATTREE_ITEM::ClearCache()
{
    NodeCache().clear();
}

QString GetCategoryName(uint32_t id)
{
    const std::shared_ptr<RM_CATTREE_ITEM> node = RM_CATTREE_ITEM::Load(id, false);
    // A soft-deleted category still gives its name, as m_deleted is not tested.
    return node ? node->m_name : QString();
}
