#pragma once
// What the snapshot-saver helper writes, shared with the test that kills it: the program's kept
// files saved over and over, each save in the order the program's own saves take.

#include "framework/core/Profile.h"
#include "workbench/Shortcuts.h"
#include "workbench/snapshot/Snapshot.h"

#include <QString>

#include <cstdint>

namespace snapshot_saver {

constexpr int kHotkeys = 200;
const QString kName = QStringLiteral("s");

// The two texts of the report of the snapshot with that serial number: a few kilobytes, so a
// kill finds the writes under way.
inline QString FirstText(const QString& serial)
{
    return QStringLiteral("Sensors\r\n") + QStringLiteral("Selected   %1\r\n").arg(serial).repeated(60);
}
inline QString SecondText(const QString& serial)
{
    return QStringLiteral("O2\r\n") + QStringLiteral("InitOfs   %1\r\n").arg(serial).repeated(60);
}

inline QList<HOTKEY> Hotkeys(uint32_t version)
{
    QList<HOTKEY> keys;
    for (int i = 0; i < kHotkeys; ++i) {
        HOTKEY key;
        key.page = uint8_t(i % 12);
        key.controlId = int32_t(version);
        key.virtualKey = uint16_t('A' + i % 26);
        key.modifiers = uint16_t(i / 26);
        keys.append(key);
    }
    return keys;
}

// One round of saves of the version, as the program makes them: the snapshot, read back, its
// report from what was read; the shortcuts; the profile. False when a save failed.
inline bool SaveRound(const QString& dataFolder, uint32_t version)
{
    DEVICE_SNAPSHOT snapshot;
    snapshot.serial = QString::number(version);
    const QString path = SnapshotFilePath(dataFolder, kName);
    if (SaveSnapshotFile(path, snapshot) != SnapshotError::None)
        return false;
    DEVICE_SNAPSHOT back;
    if (LoadSnapshotFile(path, back) != SnapshotError::None)
        return false;
    if (!WriteSnapshotReport(SnapshotReportPath(dataFolder, kName), FirstText(back.serial), SecondText(back.serial),
                             back.checksum))
        return false;
    g_userHotkeys = Hotkeys(version);
    return SaveHotkeys() && WriteProfileString(QStringLiteral("Kept"), QStringLiteral("Version"), QString::number(version));
}

} // namespace snapshot_saver
