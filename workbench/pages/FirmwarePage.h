#pragma once
// CMVFirmwareDlg, the firmware page (page 6, template 909): the technician chooses a firmware
// image, which the session's firmware update writes into this reader's detector ("Прошить...")
// or, through the main window's group operation GOP_FIRMWARE_UPDATE, into every present
// detector ("Прошить все..."). The page's bar 1278 shows the update's progress: the session
// gets only the bar's handle and posts to it, so a bar that is gone is never touched. The page
// is disabled while a procedure of its session runs (the base behaviour) and checks nothing
// about the file: the update itself refuses an image it cannot read or use, and reports it.
//
// Threads: user-interface thread only.

#include "workbench/base/MVPage.h"

class QLabel;
class QPushButton;
class CProgressCtrlX;

class CMVFirmwareDlg : public CMVPage {
    Q_OBJECT
public:
    CMVFirmwareDlg();

    // Asks for the image ("*.bin", starting in the last save folder). Cancel: nothing, and the
    // remembered folder stays. Otherwise the session's firmware path and progress bar are set,
    // the update starts here (forAll false) or as the group operation (forAll true), and the
    // image's folder is remembered. Nothing either while another procedure of the session runs
    // (its thread owns the session's procedure fields).
    void ChooseFirmware(bool forAll);

    // Writes the image of the update that left this detector in its bootloader again ("Прошить
    // снова"); nothing when it is not such a detector, or while a procedure of the session runs.
    void WriteAgain();

    CProgressCtrlX* ProgressBar() const { return m_progress; }
    // The notice of detectors left in their bootloader (hidden when there is none), and the
    // button that writes the same image again (shown for the detector that lies there).
    QLabel* BootloaderNotice() const { return m_notice; }
    QPushButton* WriteAgainButton() const { return m_again; }

    // Shows the notice as the session knows its detectors now.
    void ShowBootloaderNotice();
    void OnActivatePage() override;
    BOOL OnOperationEnd(int kind) override;

protected:
    void BuildControls() override;

private:
    CProgressCtrlX* m_progress = nullptr;   // 1278
    QLabel* m_notice = nullptr;
    QPushButton* m_again = nullptr;
};
