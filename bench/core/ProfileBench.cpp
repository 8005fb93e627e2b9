// What a settings save costs: the settings page writes some forty keys one after another, and
// each write replaces Mirvane.ini whole and waits for the disk (ReplaceKeptFile), so that a
// crash or a full disk never leaves a cut profile. The folder is the build folder's disk by
// default; MIRVANE_BENCH_FOLDER names another (a slower disk, a network share).

#include "framework/core/Profile.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString BenchFolder()
{
    const QByteArray folder = qgetenv("MIRVANE_BENCH_FOLDER");
    return folder.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(folder);
}

// A profile of about the program's own size: a few sections of settings the save does not touch.
void FillProfile(IniProfile& profile)
{
    for (int section = 0; section < 8; ++section)
        for (int key = 0; key < 12; ++key)
            profile.writeString(QStringLiteral("Section%1").arg(section), QStringLiteral("Key%1").arg(key),
                                QStringLiteral("value %1.%2").arg(section).arg(key));
}

void BM_SettingsSave(benchmark::State& state)
{
    QTemporaryDir dir(BenchFolder() + QStringLiteral("/profile-bench-XXXXXX"));
    if (!dir.isValid()) {
        state.SkipWithError("no folder to write the profile in");
        return;
    }
    IniProfile profile(dir.filePath(QStringLiteral("Mirvane.ini")));
    FillProfile(profile);
    const int keys = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int key = 0; key < keys; ++key)
            if (!profile.writeInt(QStringLiteral("Settings"), QStringLiteral("Value%1").arg(key), round * 100 + key)) {
                state.SkipWithError("the profile refused a write");
                return;
            }
    }
    state.counters["bytes"] = double(QFile(profile.path()).size());
    state.SetLabel(BenchFolder().toStdString());
}
BENCHMARK(BM_SettingsSave)->Arg(1)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
