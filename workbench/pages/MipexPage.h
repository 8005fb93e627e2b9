#pragma once
// CMVMipexDlg, the MIPEX terminal page (page 7, template 906): a text command goes to the
// detector's MIPEX optical sensor, its UART or its SPI bus; every answer line is shown with its
// time of arrival and kept in the session's exchange list. A command can be repeated on a
// timer (the period counts from each answer to the next send), sent to all present detectors,
// loaded from a binary file, and the answers can be appended to a CSV file. The page shows the
// answers of every terminal command of its session, also those of group operations and of the
// live-measurement page's polling.
//
// Command texts take escapes: "\xHH" is one byte (the two characters read as hexadecimal up to
// the first non-digit; none gives 0), "\\" one backslash; any other backslash stays as it is.
// The session trims white space that escapes produce at either end of the text.
//
// Group operations: code 25 (the group terminal command) and code 3 (the repeat on every
// present detector) are run by the main window's group seam, which uses the public functions
// below. A group answer is reported to the main window as WM_MV_PROCEDURE {25, finished} on the
// reader's own message target; an empty answer is sent once more first.
//
// Profile section "MIPEXDlg": LastCommand, RepeatTime, Mipex4, MIPEXDest, MIPEXEnd are read when
// the page is made and written when it is destroyed, only when a command was sent from it;
// SaveFolder is written when a folder is chosen.
//
// Threads: user-interface thread only.

#include "framework/core/DateTime.h"
#include "workbench/base/MVPage.h"

#include <QByteArray>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;
struct GroupSourceCopy;
struct MV_WND_ARRAY;

class CMVMipexDlg : public CMVPage {
    Q_OBJECT
public:
    CMVMipexDlg();
    ~CMVMipexDlg() override;

    // Codes 9, 115 and 116: shows and keeps the answer lines, writes the CSV line, reports a
    // group answer, and re-arms the repeat. TRUE for every command.
    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnSyncSetting(int code, void* data) override;
    void OnActivatePage() override {}
    // The detector went or another lies on the reader: the repeat meant for it ends.
    void OnDetectorFault(DetectorFault) override { StopRepeat(); }

    // Decodes the escapes of a command text (see above) into the text the session sends; its
    // code page 1251 bytes are the bytes that go out.
    static QString DecodeCommand(const QString& text);
    // The command text of a binary file's bytes: letters and digits as they are, every other
    // byte as "\x%02x".
    static QString CommandFromBytes(const QByteArray& bytes);

    // Takes the controls, decodes the trimmed command text and stores it with the chosen
    // destination and end bytes in the session. False (nothing stored) for an empty text, and
    // for a text longer than one request carries (the limit follows from the end bytes and
    // whether the session sends the frame CRC); with tellRefusal a message box says so.
    // Without checkLength a long text is stored too: a command for every reader is measured
    // against each reader's own limit when it goes out to it.
    bool PrepareCommand(bool tellRefusal = true, bool checkLength = true);
    // Starts the repeat: nothing when it runs already or the command is empty or refused;
    // otherwise the answers are cleared, the command is sent and every answer arms the next
    // send. A later send that is refused ends the repeat.
    void StartRepeat();
    bool IsRepeating() const { return m_bRepeating; }
    // Ends the repeat (the timer stops, the button shows its caption again).
    void StopRepeat();
    // The command edit's text, as typed (escapes not decoded).
    QString CommandText() const;
    void SetCommandText(const QString& text);

    // The CSV file's name: "<serial>_<start time %d.%m.%y_%H-%M>_M.csv" (the start time is set
    // now when it is null).
    QString GetCsvFileName();
    // Appends the newest exchange (append) or writes all of them (otherwise) as "time;answer"
    // lines; false when there is none or the file cannot be opened.
    bool WriteCsv(const QString& path, bool append);
    // The folder dialog: saving is on when a folder was chosen (the result); forAll hands the
    // choice to the other readers' terminal pages. Nothing changes, and false, when the page's
    // reader was removed while the dialog was open.
    bool ChooseSaveFolder(bool forAll);
    void LoadCommandFromFile();

    // ---- For the group seam ----
    // Code 3: the target page takes the run's command text (the source page's as typed, so
    // that it is decoded once, on the target) and starts its repeat. True when the target
    // repeats.
    static bool StartGroupRepeat(const QString& text, CMVMipexDlg* target);
    // Code 25: puts the run's terminal command (text, destination, end bytes, MIPEX-4 flag)
    // into the target's session, marks the command as a group command, tells the main window
    // that the target's group command started and sends it. The command carries the run's
    // number (as its report's run, with no report line of its own): its answer is the group's,
    // whatever the page sends meanwhile. False when nothing could be sent (an empty command,
    // "@", no reader, a command longer than this reader's request carries); the main window is
    // then told at once that this reader gave no answer, or that the command is too long for it.
    static bool StartGroupCommand(const GroupSourceCopy& given, MV_WND_ARRAY& target);
    // The session's result word of its last group terminal command: 1 answered, 0 not.
    static int GroupCommandResult(CNFC_Device* session);

    // The timer's send, as the repeat timer runs it.
    void OnRepeatTimer();

protected:
    void BuildControls() override;

private:
    void PullControls();
    void PushControls();
    int CheckedDestination() const;
    int CheckedEnd() const;
    void ShowCsvPath();
    bool SendFromPage();   // false when the session refused to send
    void OnSend();
    void OnSendToAll();
    void OnRepeat();
    void OnRepeatForAll();
    void OnClear();
    void OnMipex4();
    HWND ReaderTarget() const;
    void ReportGroupAnswer(const QString& text, bool answered);
    // Sends the session's terminal command again as the group's command of run.
    static bool SendGroupCommand(CNFC_Device* session, const Detector& meant, int run);

    // Members the controls show (exchanged by PullControls / PushControls).
    QString m_strCommand;
    QString m_strPeriod;
    bool m_bMipex4 = true;
    // Page state.
    QString m_strSaveFolder;
    bool m_bSaving = false;
    CDateTime m_startTime;
    bool m_bRepeating = false;
    bool m_bUsed = false;
    int m_nDestination = 1340;
    int m_nEnd = 1343;

    QLineEdit* m_command = nullptr;        // 1270
    QPushButton* m_repeat = nullptr;       // 1298
    QLineEdit* m_period = nullptr;         // 1299
    QTextEdit* m_answers = nullptr;        // 1290
    QCheckBox* m_mipex4 = nullptr;         // 1027
    QRadioButton* m_destinations[3] = {};  // 1340 … 1342
    QRadioButton* m_ends[2] = {};          // 1343, 1344
    QLineEdit* m_csvPath = nullptr;        // 1394
    QTimer* m_timer = nullptr;             // timer 0
};
