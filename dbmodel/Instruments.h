#pragma once
// The laboratory's measuring devices and instruments and the reference curves of phase noise.
// No loader or saver exists for their tables; the records are built, copied and streamed.
// Fields the system names only by width are kept in arrays in their order; words that no
// constructor sets start at 0.
//
// Threads: user-interface thread only, no locks.

#include "dbmodel/DbModel.h"
#include "dbmodel/MeasureData.h"
#include "framework/core/RecordStream.h"
#include "framework/db/DbElement.h"

#include <QString>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class DB_DEVICE : public DB_ELEMENT {
public:
    DB_DEVICE() = default;
    // Every field but the first and the third of UnsetWords, which the target keeps.
    DB_DEVICE(const DB_DEVICE& other);
    DB_DEVICE& operator=(const DB_DEVICE& other);

    QString GetTableName() const override;

    uint32_t Word = 0;
    std::array<QString, 5> Texts;
    RM_UINTARRAY Ids;
    uint32_t IdsWord = 0;
    std::array<int32_t, 3> RefIds{-1, -1, -1};
    std::array<uint32_t, 7> Words{};
    std::array<uint32_t, 3> UnsetWords{};
    std::array<uint8_t, 4> Bytes{};
};

class DB_INSTRUMENTNAME : public DB_ELEMENT {
public:
    QString GetTableName() const override;

    int32_t RefId = -1;
    uint32_t Word = 0;
    QString Text;
    int32_t RefId2 = -1;
    int32_t RefId3 = -1;
    CUIntArray Ids;
    double Real = 1.0;
};

struct DB_INSTRUMENTCALIBRATION {
    uint32_t Word1 = 0;
    uint32_t Word2 = 0;     // not stored
    uint32_t Word3 = 0;
};

// Blob '#', version 1: calibration count (16 bits), per entry Word1 and Word3; from version 1
// the stored word (Words[5]). Write refuses (false) more than 65535 calibrations.
class DB_INSTRUMENT : public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    static constexpr int64_t kValidity = 31536000;   // 365 days

    // Takes the shared "instr_type" list when the main database is open (the first such
    // construction loads it); with the database closed no query runs and Types stays null.
    // Both times become now + 365 days.
    DB_INSTRUMENT();

    QString GetTableName() const override;
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;

    std::shared_ptr<RM_DATABASEIDLIST> Types;
    DB_INSTRUMENTNAME InstrumentName;
    std::array<int32_t, 8> Words{-1, -1, -1, -1, -1, 0, -1, -1};
    std::array<QString, 5> Texts;
    std::vector<DB_INSTRUMENTCALIBRATION> Calibrations;
    int64_t Time1 = 0;
    int64_t Time2 = 0;
    uint32_t Word1 = 0;
    uint32_t Word2 = 0;
    int32_t RefId1 = -1;
    int32_t RefId2 = -1;
    uint8_t Byte = 0;
    uint32_t Word3 = 0;
};

using DB_INSTRUMENT_ARR = std::vector<DB_INSTRUMENT>;

struct USER_POINT {
    double X = 0;
    double Y = 0;
    uint32_t Word = 0;
    std::array<uint8_t, 16> Bytes{};
    QString Text;
};

// A measurement series (X in Hz, Y in dB, logarithmic X) with a second series and user points.
// Blob 'V', version 1: from 1 the nominal frequency; n; when n > 0 the n X values, the n Y
// values and the enabled flags packed eight to a byte, least significant bit first.
class DB_NOISEREF : public DB_MEASUREDATA, public RM_STRUCTWITHDATA, public RM_VERSIONEDFILE, public DB_ELEMENT {
public:
    DB_NOISEREF();
    // The series, both point arrays, Id, the two ids, the text and its word, the second
    // series' points; Word is kept.
    DB_NOISEREF(const DB_NOISEREF& other);
    DB_NOISEREF& operator=(const DB_NOISEREF& other);

    QString GetTableName() const override;
    // False, nothing written, when Y or the flags hold fewer values than X.
    bool Write(ByteStream& file) const override;
    bool Read(ByteStream& file) override;
    void FillCurve(CCurve& curve, int value) override;

    uint32_t Word = 0;          // not copied
    DB_MEASUREDATA Second;
    int32_t RefIdA = -1;
    int32_t RefIdB = -1;
    QString Comment;
    uint32_t CommentWord = 0;
    std::vector<USER_POINT> UserPoints1;
    std::vector<USER_POINT> UserPoints2;
};
