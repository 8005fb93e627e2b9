#pragma once
// Shared pieces of the workbench tests: a temporary data folder with its profile, message-box
// answers without a window, and a two-dock station with a detector on each dock.

#include "chart/ChartDialogs.h"
#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "framework/ui/Window.h"
#include "link/DetectorTimings.h"
#include "platform/Pump.h"
#include "sim/SimDetector.h"
#include "sim/SimDockStation.h"
#include "workbench/base/AppDialogs.h"

#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The sessions' timings in the window tests: shrunk, yet with room for a loaded machine
// running sanitized builds in parallel (a reader answer may take 200 ms).
inline DetectorTimings WindowTestTimings()
{
    return ScaledTimings(10);
}

// No waits of the link beyond the reader's answer time-out: the simulator answers at once,
// and a download of the whole log area stays short.
inline DetectorTimings NoWaitTimings()
{
    DetectorTimings t = WindowTestTimings();
    t.repeatWindowMs = 0;
    t.answerDelayMs = t.fieldOffWaitMs = t.deviceWaitMs = t.clearLogDeviceWaitMs = 0;
    t.logPostWriteDelayMs = t.logDeviceWaitMs = t.logFieldOffWaitMs = 0;
    t.retryDelayMs = 0;
    t.reconnectWaitSeconds = 0;
    return t;
}

class TemporaryDataFolder {
public:
    TemporaryDataFolder()
    {
        g_strDataFolder = dir.path();
        SetAppProfilePath(dir.path() + QStringLiteral("/Mirvane.ini"));
        AppDialogHooks hooks;
        hooks.messageBox = [this](QWidget*, const QString& text, UINT) {
            asked.append(text);
            if (answers.empty())
                return IDNO;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        };
        // The folder and file choices are cancelled, and no chooser is made.
        hooks.browseFolder = [](QWidget*, const QString&, const QString&, QString&) { return false; };
        hooks.openFile = [](QWidget*, const QString&, const QString&, const QString&, QString&) { return false; };
        SetAppDialogHooks(hooks);
    }
    ~TemporaryDataFolder()
    {
        SetAppDialogHooks({});
        SetAppProfilePath(QString());
        g_langPrimary.Clear();
        g_langFallback.Clear();
    }

    QTemporaryDir dir;
    QStringList asked;
    std::deque<int> answers;
};

// Answers the chart's dialogs in place of the user: the snapshot-name dialog takes the name that
// next gives and is accepted; a null name, or any other dialog, is cancelled. The caller resets
// the hooks (SetChartDialogHooks({})) when it is done.
inline void AnswerNameDialogs(std::function<QString()> next)
{
    ChartDialogHooks hooks;
    hooks.run = [next = std::move(next)](QDialog& dialog) -> int {
        auto* input = dynamic_cast<CInputNameDlg*>(&dialog);
        const QString name = input ? next() : QString();
        if (name.isNull())
            return int(IDCANCEL);
        input->NameEdit()->setText(name);
        input->OnOK();
        return input->result();
    };
    SetChartDialogHooks(hooks);
}

struct SimulatedReaders {
    explicit SimulatedReaders(int count)
        : station(std::make_shared<SimDockStation>())
    {
        for (int i = 0; i < count; ++i) {
            auto dock = station->plugDock();
            auto tag = std::make_shared<SimTag>(SimTag::MakeUid(uint32_t(dock->number())));
            SimDetectorIdentity identity;
            identity.serialNumber = 1001 + uint32_t(i);
            auto detector = std::make_shared<SimDetector>(identity);
            tag->setFirmware(detector);
            dock->lay(tag);
            docks.push_back(dock);
            detectors.push_back(detector);
        }
    }

    bool Received(int index, uint16_t code) const
    {
        for (const SimDetectorRequest& request : detectors[size_t(index)]->requests()) {
            if (request.code == code)
                return true;
        }
        return false;
    }
    int CountReceived(int index, uint16_t code) const
    {
        int n = 0;
        for (const SimDetectorRequest& request : detectors[size_t(index)]->requests())
            n += request.code == code ? 1 : 0;
        return n;
    }

    std::shared_ptr<SimDockStation> station;
    std::vector<std::shared_ptr<SimDock>> docks;
    std::vector<std::shared_ptr<SimDetector>> detectors;
};
