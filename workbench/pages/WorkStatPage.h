#pragma once
// CMVWorkStatDlg, the work-statistics page (page 9, template 905): the detector's seventeen
// work counters read with GetWorkStat and shown as a name/value table, and the reset of the
// counters in the detector (WorkStat). The table may be edited; nothing of it is written back,
// and the next read replaces it. The page keeps no profile keys and starts no group operation.
//
// Threads: user-interface thread only.

#include "link/DetectorState.h"
#include "workbench/base/MVPage.h"

#include <array>
#include <cstdint>

class QPushButton;
class CGridCtrl;

class CMVWorkStatDlg : public CMVPage {
    Q_OBJECT
public:
    static constexpr int CounterCount = 17;

    CMVWorkStatDlg();

    // A successful GetWorkStat rebuilds the table from the session's counters; everything
    // else (a failed read included) leaves it as it is. TRUE.
    BOOL OnCommandDone(CNFC_Command* command) override;
    // Reads the counters while the session has none yet.
    void OnActivatePage() override;

    // The counter names in the detector's order; the counters of a state in that order.
    static const std::array<const char*, CounterCount>& CounterNames();
    static std::array<uint32_t, CounterCount> Counters(const DetectorState& state);

    CGridCtrl* Table() const { return m_table; }

protected:
    void BuildControls() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CGridCtrl* m_table = nullptr;   // 1268
};
