// A helper process for the crash-safety test of the kept files:
//   <data folder> <first version>
// saves round after round (SnapshotSaver.h) from the first version on, printing "saved N"
// after each whole round, until it is killed. Exit code 2 when a save fails.

#include "SnapshotSaver.h"

#include "framework/core/AppServices.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 3;
    g_strDataFolder = QString::fromLocal8Bit(argv[1]);
    SetAppProfilePath(g_strDataFolder + QStringLiteral("/Mirvane.ini"));
    for (uint32_t version = uint32_t(std::strtoul(argv[2], nullptr, 10));; ++version) {
        if (!snapshot_saver::SaveRound(g_strDataFolder, version))
            return 2;
        std::printf("saved %u\n", version);
        std::fflush(stdout);
    }
}
