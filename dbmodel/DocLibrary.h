#pragma once
// A worker's personal library of design documents: folders and entries in one blob, column
// Library of the worker's row of "workerstable", cached per worker.
//
// Blob 'V' 0: uint32 count of entries; per entry the flag byte, folder, document, flags, time
// read and time added (uint32 each, the low 32 bits of the times, read back as unsigned);
// uint32 count of folders; per folder 'V' 0, its Id and its name (4-byte length, code page
// 1251 like every text of the record stream).
//
// Threads: user-interface thread only, no locks.

#include "framework/core/RecordStream.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class RM_USERLIBRARY_FOLDER : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    uint32_t Id = 0xFFFFFFFFu;
    QString Name = QStringLiteral("Автоматически добавленные");
};

struct RM_USERLIBRARY_ITEM {
    static constexpr uint32_t kRead = 2;

    uint32_t FolderId = 0xFFFFFFFFu;
    uint32_t DocumentId = 0xFFFFFFFFu;
    uint32_t Flags = 1;
    int64_t TimeAdded = 0;
    int64_t TimeRead = 0;
    QString Text;
    uint32_t Flag = 0;
};

class RM_USERLIBRARY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    // The worker's library to out: the cached copy unless force, else the row (false when the
    // worker has no row or the query fails). A NULL column gives an empty library.
    static bool Load(uint32_t workerId, RM_USERLIBRARY& out, bool force);
    // False without a worker (no query); the cache takes a copy of a saved library.
    bool Save();
    bool FindItem(uint32_t documentId, uint32_t folderId, bool anyFolder) const;
    // Appends the entry and, in one transaction, saves the library, loads the design document
    // and subscribes the worker to it. A failed step rolls the database back and puts the
    // cache entry back as it was; the entry stays in this library. A document already in the
    // folder shows "Такой документ уже добавлен" unless silent.
    bool AddDocument(uint32_t documentId, uint32_t folderId, bool silent, uint32_t flags);
    // Marks the worker's entries of the document read (flags 2), adding the document in folder
    // -1 when the library does not hold it.
    static bool MarkRead(uint32_t workerId, uint32_t documentId);
    // Sets the flags of the document's entries (time read now for flags with bit 2, else 0);
    // saves when an entry matched, false otherwise.
    bool SetItemFlags(uint32_t documentId, uint32_t flags);

    static std::map<uint32_t, RM_USERLIBRARY>& Cache();

    uint32_t WorkerId = 0xFFFFFFFFu;
    std::vector<RM_USERLIBRARY_FOLDER> Folders;
    std::vector<RM_USERLIBRARY_ITEM> Items;
    uint32_t HighestFolderId = 0;
};
