#pragma once
// The records of produced oscillators ("generators"): main and additional information, saved
// parameters, installed components, the generator's data (three status-change histories and a
// text) and its corrections. No loader or saver exists for their tables; the records are
// built, copied and streamed. Fields the system names only by width are kept in arrays in
// their order; words that no constructor sets start at 0.
//
// Blob readers read in place: on false the record keeps what was read before. Texts behind a
// 1- or 2-byte length that do not fit it make the writer throw FileError (TooLong) before the
// text's bytes, so SaveToString fails instead of storing a corrupt stream.
//
// Threads: user-interface thread only, no locks.

#include "dbmodel/Routes.h"
#include "framework/core/DateTime.h"
#include "framework/core/RecordStream.h"
#include "framework/db/DbElement.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// ---- Status changes, data and corrections -------------------------------------------------

struct GENERATOR_STATUS_CHANGE {
    uint32_t Word = 0;
    uint64_t Value = 0;     // only the low 32 bits are stored
    QString Text1;          // 1-byte length
    QString Text2;          // 2-byte length
};

// Tag 'V', version 0: count, per entry Word, the low half of Value, Text1, Text2. Entries whose
// Value reads 0 are dropped by the reader.
class GENERATOR_STATUS_CHANGE_ARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<GENERATOR_STATUS_CHANGE> Entries;
};

// Tag 'V', version 3: First; from 1 Second; from 2 Text; from 3 Third. Every stored version
// character is accepted (up to 100). Loaded becomes 1 after a successful read.
class GENERATOR_DATA : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    GENERATOR_STATUS_CHANGE_ARRAY First;
    GENERATOR_STATUS_CHANGE_ARRAY Second;
    GENERATOR_STATUS_CHANGE_ARRAY Third;
    QString Text;
    uint8_t Loaded = 0;
};

struct GENERATOR_RCORR {
    uint64_t Value = 0;
    QString Text1;
    QString Text2;
    uint32_t Word1 = 0;
    uint32_t Word2 = 0;     // not stored
    uint32_t Word3 = 0;
    uint8_t Byte = 0;
};

// Tag 'V', version 0: count; per entry Text1, Value, Text2, Word1, Word3, Byte.
class GENERATOR_RCORR_ARRAY : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<GENERATOR_RCORR> Entries;
};

// ---- Main and additional information -----------------------------------------------------------

class ADDITIONALGENERATORINFO : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t RefId = -1;
    QString Text1;
    QString Text2;
};

// A saved parameter of a generator; its content is not known in this build.
class RM_GEN_PAR_SAVED_ITEM : public DB_ELEMENT {
public:
    QString GetTableName() const override;
};

class GENERATORMAININFO_SHORT : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    std::array<int32_t, 8> Words{0, -1, 0, -1, -1, 0, -1, 0};
    std::array<uint8_t, 16> Bytes{};
    std::array<int32_t, 4> Words2{};
    CDateTime Date;
    std::array<QString, 4> Texts;
    uint8_t Flag = 1;
};

// The full record. Its constructor gives Id 0, not "not stored" (nothing saves it in this
// build), and sets the third and eighth head words to -1.
class GENERATORMAININFO : public GENERATORMAININFO_SHORT {
public:
    GENERATORMAININFO();

    std::array<uint8_t, 16> Bytes2{};
    double Real = -1.0;
    std::array<QString, 18> Texts2;
    CDateTime Date2;
    GENERATOR_DATA Data;
    ADDITIONALGENERATORINFO Additional;
    CDateTime Date3;
    std::array<int32_t, 12> Words3{0, -1, -1, 0, 0, -1, -1, -1, 0, -1, 1, 0};
    GENERATOR_RCORR_ARRAY Corrections;
    int16_t Short = 0;
    RM_UINTARRAY Ids;
    uint8_t Byte = 0;
    std::vector<RM_GEN_PAR_SAVED_ITEM> SavedPars;
    std::array<int32_t, 5> Words4{-1, -1, -1, -1, 0};
};

// ---- Installed components ---------------------------------------------------------------------

struct RM_GEN_CONTENT_INSTALLED_ITEM {
    RM_GEN_CONTENT_INSTALLED_ITEM();

    uint32_t W0 = 0;
    std::array<QString, 8> T;       // T[0] is t1 ... T[7] t8 ("Любая" by default); t7 not stored
    int32_t W9 = -1;
    uint32_t W10 = 0;
    uint32_t W11 = 0;
    RM_UINTARRAY Ids;
    QStringList Strings;
    uint32_t W12 = 0;
    uint32_t W13 = 0;
    uint8_t B1 = 1;
    uint8_t B2 = 0;
    uint32_t W14 = 0;
};

// Tag 'V', version 2: count; per item W0, W9, B1, B2, t6, t4, t1, t2, t3, t5, from 2 t8; from 1
// the stored word (0 for older data).
class RM_GEN_CONTENT_INSTALLED : public DB_ELEMENT, public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE {
public:
    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::vector<RM_GEN_CONTENT_INSTALLED_ITEM> Items;
    std::vector<RM_GEN_CONTENT_INSTALLED_ITEM> Items2;   // not stored
    CDateTime Date1;
    std::array<int32_t, 3> RefIds{-1, -1, -1};
    std::array<CDateTime, 5> Dates;
    std::array<int32_t, 5> RefIds2{-1, -1, -1, -1, -1};
    uint32_t Word1 = 0;
    int32_t RefId = -1;
    uint32_t StoredWord = 0;
    CUIntArray Ids;
    QString Text;
};

// ---- The cached generator ---------------------------------------------------------------------

struct RM_GENERATOR {
    int32_t RefId1 = -1;
    GENERATORMAININFO Info;
    int32_t RefId2 = -1;
    RM_ROUTE Route;
    std::vector<RM_ROUTE> Routes;
    CUIntArray Ids;
    int32_t RefId3 = -1;
    uint32_t Word = 0;
};
