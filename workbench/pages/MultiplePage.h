#pragma once
// CMVMultipleDlg, the multiple-device page (page 10, template 910): copies chosen settings of
// this reader's detector to every present detector. The user ticks groups of settings and
// presses "Задать для всех"; each ticked group runs one group operation of the main window with
// this page's session as the source, and the coefficients are read back from all detectors
// afterwards when any were sent. A box stays hidden until its data has been read from this
// reader's detector, so only settings that the source session holds are copied.
//
// The ticks are mirrored on the same page of the other readers (sync code 11) and kept in the
// profile section "MVMultipleDlg" (keys "Check<id>"), written when the page goes and only when
// a tick was clicked.
//
// Threads: user-interface thread only.

#include "workbench/base/MVPage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CMVMultipleDlg : public CMVPage {
    Q_OBJECT
public:
    // One tickable group: its check box id, caption and group operation.
    struct Group {
        int id;
        const char* caption;
        int operation;
    };
    static constexpr int GroupCount = 12;
    static const std::array<Group, GroupCount>& Groups();
    static constexpr int SyncTicks = 11;

    CMVMultipleDlg();
    ~CMVMultipleDlg() override;

    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;
    void OnSyncSetting(int code, void* data) override;

    // Runs the group operations of the visible ticked boxes (the "Задать для всех" button).
    void ApplyToAll();

protected:
    void BuildControls() override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateVisibility();
    void OnTick();
    bool GroupDataRead(int index) const;

    std::array<QCheckBox*, GroupCount> m_boxes{};
    QLineEdit* m_logPeriod = nullptr;   // 1053
    QWidget* m_logPeriodLabel = nullptr;
    QWidget* m_spin = nullptr;          // 1055
    QComboBox* m_mode = nullptr;        // 1059
    bool m_changed = false;
};
