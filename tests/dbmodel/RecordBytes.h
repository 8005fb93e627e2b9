#pragma once
// Helpers of the specification, route, oscillator and instrument byte tests: version tags,
// floats, hand-built value blobs and a closed-connection profile for the database log.

#include "Bytes.h"

#include "dbmodel/Specifications.h"
#include "framework/core/Profile.h"
#include "framework/core/RecordStream.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

inline char VersionChar(int version)
{
    return char(version < 10 ? '0' + version : 'A' + version - 10);
}

inline Bytes& Tag(Bytes& bytes, int version, char tag = 'V')
{
    return bytes.u8(uint8_t(tag)).u8(uint8_t(VersionChar(version)));
}

inline Bytes& F32(Bytes& bytes, float value)
{
    return bytes.u32(std::bit_cast<uint32_t>(value));
}

inline std::string Hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

// A spec value as a writer of that version laid it down: group, kind and coded value as given,
// every other field at a recognisable value (Real1 1.5, Real2 2.5, Number1 7, Number2 8, Text1
// "t1", Number3 9, BlockA word 3; points {0.25}, parameter {4, "p"}, Flag4 0, Real3 3.5, Flag1
// 1, Number5 55, BlockB word 6, double 0.75; Text2 "t2", Text3 "t3", RefIds 11, 12, a method
// with Text1 "m").
inline QByteArray SpecValueBlob(int version, uint16_t group = 1, uint16_t kind = 2, float coded = 0.0f)
{
    Bytes b;
    Tag(b, version).u16(group).u16(kind);
    F32(b, 1.5f);
    F32(b, 2.5f);
    F32(b, coded);
    b.u32(7).u64(8).str(QStringLiteral("t1")).u32(9);
    b.u32(3).u32(0).u64(0).u64(0);   // BlockA
    b.u8(1).u8(1);                   // Flag2, Flag3
    if (version >= 1)
        b.u8(1).f64(0.25);
    if (version >= 2)
        b.u32(1).u32(4).str(QStringLiteral("p"));
    if (version >= 3)
        b.u8(0);
    if (version >= 4)
        F32(b, 3.5f);
    if (version >= 5) {
        b.u8(1).u32(55);
        b.u32(6).u32(0).f64(0.75).u64(0);
    }
    if (version >= 6)
        b.str(QStringLiteral("t2"));
    if (version >= 7)
        b.str(QStringLiteral("t3"));
    if (version >= 8) {
        b.u32(11).u32(12);
        Tag(b, 1).u32(0).u8(0).str(QStringLiteral("m")).str(QString()).u32(uint32_t(-1)).str(QString());
    }
    return b;
}

// The database log of a closed connection ("DB not opened") goes beside a profile of the
// test's own.
class RecordProfileEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        SetAppProfilePath(m_folder->filePath(QStringLiteral("Mirvane.ini")));
    }
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

template <typename Record>
bool ReadBlob(Record& record, const QByteArray& bytes)
{
    MemoryStream file(bytes);
    return record.Read(file);
}

template <typename Record>
QByteArray WriteBlob(const Record& record)
{
    MemoryStream file;
    try {
        if (!record.Write(file))
            return QByteArray("<refused>");
    } catch (const FileError&) {
        return QByteArray("<refused>");
    }
    return file.data();
}

inline bool ReadBlob(RM_SPECVALUE& value, const QByteArray& bytes)
{
    MemoryStream file(bytes);
    return value.ReadSpecValue(file);
}

inline QByteArray WriteBlob(const RM_SPECVALUE& value)
{
    MemoryStream file;
    try {
        if (!value.WriteSpecValue(file))
            return QByteArray("<refused>");
    } catch (const FileError&) {
        return QByteArray("<refused>");
    }
    return file.data();
}
