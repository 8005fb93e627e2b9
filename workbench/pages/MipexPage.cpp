/*
 * Sends text commands to a detector through the reader session in m_pDevice and shows what comes
 * back. PrepareCommand decodes the typed text and leaves it, with destination and end bytes, in
 * the session's locked state; the send follows, and OnCommandDone takes the answer from the same
 * state, lists it, adds it to a CSV file and, while repeating, arms the timer for the next send.
 * Settings changed on one page reach its peers through SyncSettingToPeers and OnSyncSetting. Group
 * commands fill the session state directly and tell the main window of their start and end with
 * posted WM_MV_PROCEDURE notices.
 */
#include "workbench/pages/MipexPage.h"

#include "framework/core/AppServices.h"
#include "framework/core/CodePage.h"
#include "framework/core/KeptFile.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/LongNameFile.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/GroupSourceCopy.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

const QString kSection = QStringLiteral("MIPEXDlg");

// Sync codes of this page (CPageHost::SyncSettingToPeers).
constexpr int kSyncCommand = 6;
constexpr int kSyncPeriod = 7;
// Uses both fields of MV_SYNC_DATA: text is the folder and value is 1 while saving is on.
constexpr int kSyncSaveFolder = 8;
constexpr int kSyncMipex4 = 12;
// value is the radio's control ID, 1340 to 1342, not an index from 0.
constexpr int kSyncDestination = 14;
// value is 1343 for "\r" or 1344 for "\r\n".
constexpr int kSyncEnd = 15;

// "The command is too long: a request holds at most %u bytes".
constexpr unsigned kCommandTooLongString = 9502;

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A binary command file larger than this cannot become a command (the detector takes at most
// 255 bytes) and is not read into memory.
constexpr qint64 kCommandFileLimit = 64 * 1024;

// OnCommandDone treats these three codes as answers to a terminal command and passes over the
// others.
bool IsTerminalCode(uint32_t code)
{
    return code == NfcCmd::SendMIPEXCommand || code == NfcCmd::SendUARTCommand || code == NfcCmd::SendSPICommand;
}

// "%02x"-style two characters read as strtol reads them in base 16 (reading stops at the
// first character that is not part of a number; none gives 0).
uint8_t HexByte(QChar first, QChar second)
{
    // strtol needs the closing zero. "4G" gives 4 and "G4" gives 0; a character outside Latin-1
    // becomes zero and so ends the number too.
    const char text[3] = {first.toLatin1(), second.toLatin1(), '\0'};
    return uint8_t(std::strtol(text, nullptr, 16));
}

QString TimeOfDay(int64_t time)
{
    return CDateTime(time).Format(QStringLiteral("%H:%M:%S"));
}

}  // namespace

// Fills only the members from the profile. The controls do not exist until BuildControls, which
// then takes its first values from here.
CMVMipexDlg::CMVMipexDlg() : CMVPage("CMVMipexDlg", 906, 0, "MIPEX")
{
    m_strCommand = GetProfileString(kSection, QStringLiteral("LastCommand"), QString());
    m_strPeriod = GetProfileString(kSection, QStringLiteral("RepeatTime"), QStringLiteral("5"));
    m_bMipex4 = GetProfileInt(kSection, QStringLiteral("Mipex4"), 1) != 0;
    m_strSaveFolder = GetProfileString(kSection, QStringLiteral("SaveFolder"), g_strDataFolder);
    const int destination = GetProfileInt(kSection, QStringLiteral("MIPEXDest"), 1340);
    // BuildControls uses m_nDestination - 1340 as an array index, so a stored value such as 0 or
    // 1343 must not get through.
    m_nDestination = destination >= 1340 && destination <= 1342 ? destination : 1340;
    const int end = GetProfileInt(kSection, QStringLiteral("MIPEXEnd"), 1343);
    // Limited for the same reason: m_nEnd - 1343 has to be 0 or 1.
    m_nEnd = end == 1344 ? 1344 : 1343;
}

// Saves only if a command was sent or tried from this page and the controls were built. The values
// are read from the child widgets, which still exist here because Qt deletes them later, in the
// base class destructor. The save folder is not among them, as ChooseSaveFolder stores it at once.
CMVMipexDlg::~CMVMipexDlg()
{
    if (!m_bUsed || !m_command)
        return;
    PullControls();
    WriteProfileString(kSection, QStringLiteral("LastCommand"), m_strCommand);
    WriteProfileString(kSection, QStringLiteral("RepeatTime"), m_strPeriod);
    WriteProfileInt(kSection, QStringLiteral("Mipex4"), m_bMipex4 ? 1 : 0);
    WriteProfileInt(kSection, QStringLiteral("MIPEXDest"), CheckedDestination());
    WriteProfileInt(kSection, QStringLiteral("MIPEXEnd"), CheckedEnd());
}

// ---- Controls ---------------------------------------------------------------------------------------

void CMVMipexDlg::BuildControls()
{
    // The grid has columns 0 to 3. row++ stands in the last call that fills a row, so a further
    // widget for that row has to be added before that call.
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto label = [&](const QString& text) {
        auto* l = NewPlainLabel(text, this);
        AddTemplateControl(l);
        return l;
    };
    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        return b;
    };

    grid->addWidget(label(QStringLiteral("Команда")), row, 0);
    m_command = new QLineEdit(this);
    AddTemplateControl(m_command, 1270);
    grid->addWidget(m_command, row++, 1, 1, 3);
    QPushButton* send = button(QStringLiteral("Отправить команду"), 1269);
    QPushButton* sendAll = button(QStringLiteral("Отправить команду всем"), 1271);
    QPushButton* fromFile = button(QStringLiteral("Из файла"), 1358);
    grid->addWidget(send, row, 1);
    grid->addWidget(sendAll, row, 2);
    grid->addWidget(fromFile, row++, 3);
    grid->addWidget(label(QStringLiteral("Команда '@' отключена, используйте DATAE2")), row++, 1, 1, 3);

    m_repeat = button(LoadStr(205), 1298);
    QPushButton* repeatAll = button(QStringLiteral("Выполнять повторно для всех"), 1301);
    grid->addWidget(m_repeat, row, 1);
    grid->addWidget(repeatAll, row, 2);
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(label(QStringLiteral("Период опроса")));
    m_period = new QLineEdit(this);
    // Digits only, and empty is allowed. The validator limits typing, not setText, so a period
    // from the profile or a peer goes around it; OnCommandDone therefore sets the lower bound
    // itself.
    m_period->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_period));
    AddTemplateControl(m_period, 1299);
    periodRow->addWidget(m_period);
    periodRow->addWidget(label(QStringLiteral("c")));
    grid->addLayout(periodRow, row++, 3);

    auto* destination = new QGroupBox(QStringLiteral("Destination"), this);
    AddTemplateControl(destination);
    auto* destinationLayout = new QHBoxLayout(destination);
    const char* destinationNames[3] = {"MIPEX", "UART", "SPI"};
    // Index i and control ID 1340 + i stand for the same choice, which CheckedDestination, the
    // profile and the peers rely on. The group box as parent makes these three buttons exclude one
    // another without affecting the end byte buttons.
    for (int i = 0; i < 3; ++i) {
        m_destinations[i] = new QRadioButton(QString::fromLatin1(destinationNames[i]), destination);
        SetDlgCtrlID(m_destinations[i], 1340 + i);
        destinationLayout->addWidget(m_destinations[i]);
    }
    auto* ends = new QGroupBox(QStringLiteral("End bytes"), this);
    AddTemplateControl(ends);
    auto* endLayout = new QHBoxLayout(ends);
    const char* endNames[2] = {"0x0D", "0x0D + 0x0A"};
    for (int i = 0; i < 2; ++i) {
        m_ends[i] = new QRadioButton(QString::fromLatin1(endNames[i]), ends);
        SetDlgCtrlID(m_ends[i], 1343 + i);
        endLayout->addWidget(m_ends[i]);
    }
    m_mipex4 = new QCheckBox(QStringLiteral("Установлен MIPEX-4"), this);
    AddTemplateControl(m_mipex4, 1027);
    grid->addWidget(m_mipex4, row, 0);
    grid->addWidget(destination, row, 1, 1, 2);
    grid->addWidget(ends, row++, 3);

    grid->addWidget(label(QStringLiteral("Ответ")), row++, 0);
    m_answers = new QTextEdit(this);
    m_answers->setReadOnly(true);
    AddTemplateControl(m_answers, 1290);
    grid->addWidget(m_answers, row++, 0, 1, 4);
    // row has already moved on, so row - 1 is the answer box, which takes the spare height.
    grid->setRowStretch(row - 1, 1);
    QPushButton* clear = button(QStringLiteral("Очистить"), 1300);
    grid->addWidget(clear, row++, 3);

    grid->addWidget(label(QStringLiteral("Путь к файлу")), row, 0);
    m_csvPath = new QLineEdit(this);
    m_csvPath->setReadOnly(true);
    AddTemplateControl(m_csvPath, 1394);
    grid->addWidget(m_csvPath, row, 1, 1, 2);
    QPushButton* openFolder = button(QStringLiteral("Открыть папку с файлом"), 1277);
    grid->addWidget(openFolder, row++, 3);
    grid->addWidget(label(QStringLiteral("Если не требуется сохранение файла, то в открывшемся окне нажмите \"Отмена\"")),
                    row++, 0, 1, 4);

    m_timer = new QTimer(this);
    // Single shot, because each finished command arms the next send. A slow reader is thus not
    // sent commands faster than it deals with them.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this]() { OnRepeatTimer(); });

    // The radios keep their state in the controls; the profile's choice first.
    m_destinations[m_nDestination - 1340]->setChecked(true);
    m_ends[m_nEnd - 1343]->setChecked(true);
    PushControls();
    // OnMipex4 runs only on a click, so the session has to be given the profile's choice here.
    if (m_pDevice) {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().terminalCheck = m_bMipex4;
    }

    connect(send, &QPushButton::clicked, this, [this]() { OnSend(); });
    connect(sendAll, &QPushButton::clicked, this, [this]() { OnSendToAll(); });
    connect(fromFile, &QPushButton::clicked, this, [this]() { LoadCommandFromFile(); });
    connect(m_repeat, &QPushButton::clicked, this, [this]() { OnRepeat(); });
    connect(repeatAll, &QPushButton::clicked, this, [this]() { OnRepeatForAll(); });
    connect(clear, &QPushButton::clicked, this, [this]() { OnClear(); });
    connect(m_mipex4, &QCheckBox::clicked, this, [this]() { OnMipex4(); });
    // textEdited comes from typing and not from setText, so a peer that takes over the period does
    // not send it back.
    connect(m_period, &QLineEdit::textEdited, this, [this]() {
        PullControls();
        MV_SYNC_DATA data;
        data.text = m_strPeriod;
        if (m_pMainDlg)
            m_pMainDlg->SyncSettingToPeers(this, kSyncPeriod, &data);
    });
    // clicked is not raised by setChecked either, so a choice set by OnSyncSetting goes no
    // further.
    for (int i = 0; i < 3; ++i) {
        connect(m_destinations[i], &QRadioButton::clicked, this, [this, i]() {
            MV_SYNC_DATA data;
            data.value = 1340 + i;
            if (m_pMainDlg)
                m_pMainDlg->SyncSettingToPeers(this, kSyncDestination, &data);
        });
    }
    for (int i = 0; i < 2; ++i) {
        connect(m_ends[i], &QRadioButton::clicked, this, [this, i]() {
            MV_SYNC_DATA data;
            data.value = 1343 + i;
            if (m_pMainDlg)
                m_pMainDlg->SyncSettingToPeers(this, kSyncEnd, &data);
        });
    }
    connect(openFolder, &QPushButton::clicked, this, [this]() {
        if (m_bSaving)
            OpenFolderInShell(m_strSaveFolder, this);
    });
}

// Leaves out the radio buttons: CheckedDestination and CheckedEnd read those straight from the
// controls.
void CMVMipexDlg::PullControls()
{
    m_strCommand = m_command->text();
    m_strPeriod = m_period->text();
    m_bMipex4 = m_mipex4->isChecked();
}

// Overwrites all three controls. A caller that changes one member pulls the others first, or a
// command typed since the last pull would be replaced by the older member.
void CMVMipexDlg::PushControls()
{
    m_command->setText(m_strCommand);
    m_period->setText(m_strPeriod);
    m_mipex4->setChecked(m_bMipex4);
}

int CMVMipexDlg::CheckedDestination() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_destinations[i]->isChecked())
            return 1340 + i;
    }
    return 1340;
}

int CMVMipexDlg::CheckedEnd() const
{
    return m_ends[1]->isChecked() ? 1344 : 1343;
}

// Usable before BuildControls has run: the member then stands in for the control.
QString CMVMipexDlg::CommandText() const
{
    return m_command ? m_command->text() : m_strCommand;
}

// Without controls the text waits in the member until BuildControls pushes it into the edit field.
void CMVMipexDlg::SetCommandText(const QString& text)
{
    m_strCommand = text;
    if (m_command)
        m_command->setText(text);
}

// ---- Commands -----------------------------------------------------------------------------------------

QString CMVMipexDlg::DecodeCommand(const QString& text)
{
    // "\x" with two characters becomes one byte, a double backslash becomes a single one, and the
    // rest is copied. "A\x0D" gives "A" and a carriage return.
    QString decoded;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // A backslash in last place has nothing to escape and is copied as it is.
        if (c != QLatin1Char('\\') || i + 1 >= n) {
            decoded += c;
            ++i;
            continue;
        }
        const QChar next = text[i + 1];
        // Both digits must be present. "\x4" has three characters, so i + 3 < n fails for i = 0
        // and the text stays as typed.
        if (next == QLatin1Char('x') && i + 3 < n) {
            // The decoded command is held as characters, so the byte is turned into its code page
            // 1251 letter: "\xC0" becomes the Cyrillic "А".
            decoded += DecodeCp1251(QByteArray(1, char(HexByte(text[i + 2], text[i + 3]))));
            i += 4;
        } else if (next == QLatin1Char('\\')) {
            decoded += QLatin1Char('\\');
            i += 2;
        } else {
            // Kept, and the next character is read normally ("\x" too short for a byte too).
            decoded += c;
            ++i;
        }
    }
    return decoded;
}

// Writes file bytes in the notation DecodeCommand reads: 0x41 0x0D becomes "A\x0d". Backslashes
// and spaces are escaped as well, so that no byte is mistaken for an escape or lost when
// PrepareCommand trims the text.
QString CMVMipexDlg::CommandFromBytes(const QByteArray& bytes)
{
    QString text;
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // The limit of 0x80 keeps isalnum to ASCII, whatever the C locale counts as a letter above
        // it.
        if (b < 0x80 && std::isalnum(b))
            text += QLatin1Char(char(b));
        else
            text += QStringLiteral("\\x%1").arg(uint(b), 2, 16, QLatin1Char('0'));
    }
    return text;
}

// Puts the page's command into the session state; OnSend, StartRepeat and OnRepeatTimer call it
// right before they send. It returns false and leaves that state alone if the text is empty, has a
// character outside the code page or is too long. With tellRefusal false no message box appears;
// with checkLength false the length is left to a later check.
bool CMVMipexDlg::PrepareCommand(bool tellRefusal, bool checkLength)
{
    PullControls();
    QString text = m_strCommand;
    TrimText(text);
    if (text.isEmpty())
        return false;
    // Trimming comes before decoding, so white space written as an escape survives: " A\x20 " is
    // trimmed to "A\x20" and decoded to "A" and a space.
    const QString decoded = DecodeCommand(text);
    // The detector takes code page 1251: a character it has no byte for would go out as "?".
    const QString outside = CNFC_Device::TerminalTextRefusal(decoded);
    if (!outside.isEmpty()) {
        if (tellRefusal)
            AppMessageBox(this, outside, MB_OK | MB_ICONWARNING);
        return false;
    }
    const QString end = CheckedEnd() == 1343 ? QStringLiteral("\r") : QStringLiteral("\r\n");
    // A command the mailbox cannot carry is refused here, where the user can be told, and is
    // not stored: nothing would send it.
    int limit = 0;
    if (checkLength && !m_pDevice->TerminalCommandFits(decoded, end, &limit)) {
        if (tellRefusal) {
            // The log keeps the refusal, as it keeps the session's own, once the box is gone.
            const QString refusal = LoadStr(kCommandTooLongString).replace(QStringLiteral("%u"), QString::number(limit));
            m_pDevice->AddLogLine(refusal, CNFC_Device::LogError);
            AppMessageBox(this, refusal, MB_OK | MB_ICONWARNING);
        }
        return false;
    }
    // One lock covers the three fields, so that nobody who takes the lock sees the new text with
    // the old destination or end.
    auto lock = m_pDevice->LockState();
    DetectorState& state = m_pDevice->State();
    state.terminalText = decoded;
    // The session holds an index from 0 to 2: control 1341 is stored as 1.
    state.terminalDestination = uint8_t(CheckedDestination() - 1340);
    state.terminalEnd = end;
    return true;
}

// The repeat's way of sending, at its start and on each timer tick. The caller must have run
// PrepareCommand just before.
bool CMVMipexDlg::SendFromPage()
{
    // A group command still awaiting its answer keeps its mark: its command carries its run.
    m_bUsed = true;
    return m_pDevice->SendTerminalCommand(m_detector, true);
}

void CMVMipexDlg::OnSend()
{
    if (!PrepareCommand())
        return;
    // A second click within the session's repeat window is taken as a double click.
    m_pDevice->SendTerminalCommand(m_detector);
    m_bUsed = true;
}

void CMVMipexDlg::OnSendToAll()
{
    // The length is not checked against this reader, because StartGroupCommand checks it against
    // each reader's own limit.
    if (!PrepareCommand(true, false))
        return;
    MV_SYNC_DATA data;
    // Peers get the text as typed, not decoded: each shows it in its edit field and decodes it for
    // its own session.
    data.text = m_strCommand;
    m_pMainDlg->SyncSettingToPeers(this, kSyncCommand, &data);
    m_pMainDlg->RunGroupOperation(GOP_MIPEX_COMMAND, m_pDevice);
    m_bUsed = true;
}

void CMVMipexDlg::OnRepeat()
{
    if (!m_bRepeating) {
        // The result is ignored on purpose of the flow: cancelling the folder dialog still starts
        // the repeat, only without a file.
        ChooseSaveFolder(false);
        // The dialog runs its own event loop, in which the reader can go away, so its presence is
        // checked again before the session is used.
        if (ReaderThere())
            StartRepeat();
        return;
    }
    // The main window's stop asks, when several readers repeat, whether to stop them all; this
    // reader's repeat ends in every case.
    if (m_pMainDlg)
        m_pMainDlg->StopOperation(m_pDevice, GOP_MIPEX_REPEAT, FALSE);
    StopRepeat();
}

void CMVMipexDlg::OnRepeatForAll()
{
    // Checked before the folder dialog, so that a command that cannot be sent is refused without
    // asking for a folder first.
    if (!PrepareCommand())
        return;
    ChooseSaveFolder(true);
    if (ReaderThere())
        m_pMainDlg->RunGroupOperation(GOP_MIPEX_REPEAT, m_pDevice);
}

// Empties both the view and the session's list, which WriteCsv takes its rows from. Rows already
// in the file stay there.
void CMVMipexDlg::OnClear()
{
    m_answers->clear();
    auto lock = m_pDevice->LockState();
    m_pDevice->State().terminalExchanges.clear();
}

void CMVMipexDlg::OnMipex4()
{
    PullControls();
    MV_SYNC_DATA data;
    data.value = m_bMipex4 ? 1 : 0;
    m_pMainDlg->SyncSettingToPeers(this, kSyncMipex4, &data);
    auto lock = m_pDevice->LockState();
    m_pDevice->State().terminalCheck = m_bMipex4;
}

// ---- Repeat ---------------------------------------------------------------------------------------------

void CMVMipexDlg::StartRepeat()
{
    if (m_bRepeating)
        return;
    // GetCsvFileName builds the name from this time, so a new start gets a new file. The name goes
    // down to the minute: two starts within one minute share a file.
    m_startTime = CDateTime::Now();
    if (!PrepareCommand() || !SendFromPage())
        return;
    // Cleared only once the send was accepted, so a refused start leaves the earlier answers in
    // view.
    m_answers->clear();
    {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().terminalExchanges.clear();
    }
    m_bRepeating = true;
    m_repeat->setText(QStringLiteral("Stop"));
}

// Does not call back a command already sent: its answer is still shown, but no longer arms the
// timer.
void CMVMipexDlg::StopRepeat()
{
    m_timer->stop();
    m_bRepeating = false;
    m_repeat->setText(LoadStr(205));
}

void CMVMipexDlg::OnRepeatTimer()
{
    m_timer->stop();
    // A send that is refused ends the repeat: no answer would arm the next one.
    if (!PrepareCommand() || !SendFromPage())
        StopRepeat();
}

// ---- Answers ----------------------------------------------------------------------------------------------

BOOL CMVMipexDlg::OnCommandDone(CNFC_Command* command)
{
    // The order below matters: the answer is shown and stored, then reported to the group, and
    // only then is the repeat armed. The group's second try returns early, so that the timer waits
    // for that try to finish.
    if (!command || !IsTerminalCode(command->code))
        return TRUE;
    QString reported;
    if (command->result == 1) {
        // The time is empty after a peer has passed on a save folder; the first answer then dates
        // the file.
        if (m_startTime.IsNull())
            m_startTime = CDateTime::Now();
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        QString sent, answer;
        {
            // Copied under the lock and used after it, so that drawing the answer does not hold up
            // the session.
            auto lock = m_pDevice->LockState();
            sent = m_pDevice->State().terminalText;
            answer = m_pDevice->State().terminalAnswer;
        }
        QStringList lines;
        SplitString(answer, lines, QStringLiteral("\r"));
        // Ends as the last line that is not empty: for "A\rB\r" two exchanges are stored and the
        // group is told "B". An answer of "\r" alone adds no exchange but still counts as
        // answered, since reported keeps the whole text.
        reported = answer;
        for (const QString& line : lines) {
            if (line.isEmpty())
                continue;
            {
                auto lock = m_pDevice->LockState();
                m_pDevice->State().terminalExchanges.append({now, sent, line});
            }
            AppendRichText(m_answers, TimeOfDay(now) + QStringLiteral("   "), kBlue, false, false);
            AppendRichText(m_answers, line, kBlack, false, false);
            AppendRichText(m_answers, QStringLiteral("\r\n"), kBlack, false, true);
            reported = line;
        }
        // Answers to single commands are shown but not written, unless the reader is being polled.
        if (m_bSaving && (m_bRepeating || m_pDevice->IsPolling())) {
            ShowCsvPath();
            WriteCsv(m_strSaveFolder + QLatin1Char('/') + GetCsvFileName(), true);
        }
    }

    // Only the group's own command answers for the group: the page's commands, sent while it
    // waits, carry no run.
    bool group, retried;
    {
        auto lock = m_pDevice->LockState();
        group = m_pDevice->State().terminalGroup && command->reportRun != 0;
        retried = m_pDevice->State().terminalRetried;
    }
    if (group) {
        // An answer or a second failure closes the group command; a first failure gets another
        // try.
        if (!reported.isEmpty() || retried) {
            ReportGroupAnswer(reported, !reported.isEmpty());
        } else {
            // One more try; the repeat's next send waits for its answer.
            {
                // Set before the send, so that the second try's result finds the mark and does not
                // start a third.
                auto lock = m_pDevice->LockState();
                m_pDevice->State().terminalRetried = true;
            }
            // The run number goes along again, or the answer would not be recognised as the
            // group's.
            if (SendGroupCommand(m_pDevice, m_detector, command->reportRun))
                return TRUE;
            // The second try was refused, so no later call would report this reader.
            ReportGroupAnswer(QString(), false);
        }
    }

    // Reached after a failed command too, so one missed answer does not end the repeat.
    if (m_bRepeating) {
        PullControls();
        // Seconds, counted from the end of the last command. "5" gives 5000 ms; an empty field or
        // "0" gives 1000 ms.
        const int period = std::max(1, std::atoi(m_strPeriod.toLatin1().constData()));
        m_timer->start(period * 1000);
    }
    return TRUE;
}

// Closes this reader's part of a group command: keeps the result for GroupCommandResult, drops the
// group marks and posts the finished notice that pairs with the start notice from
// StartGroupCommand.
void CMVMipexDlg::ReportGroupAnswer(const QString& text, bool answered)
{
    {
        auto lock = m_pDevice->LockState();
        DetectorState& state = m_pDevice->State();
        state.terminalResult = answered ? 1 : 0;
        // The group command is answered: later answers of this session are the page's own.
        state.terminalGroup = false;
        state.terminalRetried = false;
    }
    auto info = std::make_unique<PROCEDURE_INFO>();
    info->operation = GOP_MIPEX_COMMAND;
    info->finished = 1;
    info->text = answered ? text : QStringLiteral("MIPEX - %1").arg(LoadStr(235));
    const HWND target = ReaderTarget();
    // The posted message takes over info; with no window to receive it, info is freed on return.
    if (target)
        PostMessage(target, WM_MV_PROCEDURE, WPARAM(m_pDevice), std::move(info));
}

// Searches by session and skips entries marked removed, so that notices go only to a reader still
// in use. Returns null if there is none.
HWND CMVMipexDlg::ReaderTarget() const
{
    if (!m_pMainDlg)
        return nullptr;
    for (int i = 0; i < m_pMainDlg->ReaderCount(); ++i) {
        const MV_WND_ARRAY& set = m_pMainDlg->Reader(i);
        if (set.pDevice == m_pDevice && !set.removed)
            return set.messageTarget;
    }
    return nullptr;
}

// ---- Settings of other pages ---------------------------------------------------------------------------

void CMVMipexDlg::OnSyncSetting(int code, void* data)
{
    const auto* sync = static_cast<const MV_SYNC_DATA*>(data);
    // Settings that arrive before the controls are built are dropped.
    if (!sync || !m_command)
        return;
    switch (code) {
    case kSyncCommand:
        PullControls();
        m_strCommand = sync->text;
        PushControls();
        // Stores the command in this page's session as well, silently, so that one bad command
        // does not raise a message box on each peer.
        PrepareCommand(false);
        break;
    case kSyncPeriod:
        PullControls();
        m_strPeriod = sync->text;
        PushControls();
        break;
    case kSyncSaveFolder:
        // An empty start time makes GetCsvFileName take the current one, so saving begins in a new
        // file.
        m_startTime = CDateTime();
        m_bSaving = sync->value != 0;
        m_strSaveFolder = sync->text;
        ShowCsvPath();
        break;
    case kSyncMipex4: {
        PullControls();
        m_bMipex4 = sync->value != 0;
        {
            auto lock = m_pDevice->LockState();
            m_pDevice->State().terminalCheck = m_bMipex4;
        }
        PushControls();
        break;
    }
    case kSyncDestination:
        // The value becomes an array index; one outside the range is ignored.
        if (sync->value >= 1340 && sync->value <= 1342)
            m_destinations[sync->value - 1340]->setChecked(true);
        break;
    case kSyncEnd:
        if (sync->value == 1343 || sync->value == 1344)
            m_ends[sync->value - 1343]->setChecked(true);
        break;
    default:
        break;
    }
}

// ---- Files ----------------------------------------------------------------------------------------------

QString CMVMipexDlg::GetCsvFileName()
{
    // Fixes the start time on first use, so that later calls give the same name and appends reach
    // the same file. A start at 14:07 gives a name ending in "_14-07_M.csv".
    if (m_startTime.IsNull())
        m_startTime = CDateTime::Now();
    return QStringLiteral("%1_%2_M.csv")
        .arg(m_pDevice->GetSerialNumber())
        .arg(m_startTime.Format(QStringLiteral("%d.%m.%y_%H-%M")));
}

void CMVMipexDlg::ShowCsvPath()
{
    m_csvPath->setText(m_bSaving ? m_strSaveFolder + QLatin1Char('/') + GetCsvFileName() : QString());
}

bool CMVMipexDlg::WriteCsv(const QString& path, bool append)
{
    QList<MIPEX_QUERY> exchanges;
    {
        // The list is copied, so the encoding and the disk access run without holding the
        // session's lock.
        auto lock = m_pDevice->LockState();
        exchanges = m_pDevice->State().terminalExchanges;
    }
    if (exchanges.isEmpty())
        return false;
    QByteArray text;
    // Appending writes just the newest exchange: with three in the list it starts at index 2,
    // otherwise at 0. A row is the time and the response, such as "14:07:30;text", without the
    // command sent.
    for (qsizetype i = append ? exchanges.size() - 1 : 0; i < exchanges.size(); ++i) {
        const MIPEX_QUERY& exchange = exchanges[i];
        text += EncodeCp1251(TimeOfDay(exchange.time) + QLatin1Char(';') + exchange.response + QStringLiteral("\r\n"));
    }
    // The whole table replaces the file; a failure leaves the older file as it was. Appends add
    // whole lines or nothing.
    if (!append)
        return ReplaceKeptFile(path, text);
    return AppendToFile(path, QByteArray(), text) == AppendOutcome::Appended;
}

// Asks for the CSV folder. Cancelling turns saving off but keeps the earlier folder as the next
// suggestion; with forAll the peers are given the same outcome, a cancel included.
bool CMVMipexDlg::ChooseSaveFolder(bool forAll)
{
    QString folder;
    const bool chosen = AppBrowseForFolder(this, LoadStr(308), m_strSaveFolder, folder);
    // The reader may have gone while the dialog was open; nothing is changed then.
    if (!ReaderThere())
        return false;
    m_bSaving = chosen;
    if (m_bSaving) {
        m_strSaveFolder = folder;
        WriteProfileString(kSection, QStringLiteral("SaveFolder"), folder);
    }
    ShowCsvPath();
    if (forAll && m_pMainDlg) {
        MV_SYNC_DATA data;
        data.text = m_strSaveFolder;
        data.value = m_bSaving ? 1 : 0;
        m_pMainDlg->SyncSettingToPeers(this, kSyncSaveFolder, &data);
    }
    return m_bSaving;
}

void CMVMipexDlg::LoadCommandFromFile()
{
    QString path;
    if (!AppOpenFile(this, QString(), GetLastSaveFolder(), QStringLiteral("Binary Files (*.bin)"), path) || !ReaderThere())
        return;
    SetLastSaveFolder(path);
    FileStream file;
    if (!file.open(path, FileStream::modeRead))
        return;
    // A failure from here on returns before m_strCommand is touched, so the command on the page
    // stays. A file that was read is only put into the edit field, not sent.
    QByteArray bytes;
    try {
        if (file.length() > kCommandFileLimit || !ReadFileRest(file, bytes, 0))
            return;
    } catch (const FileError&) {
        return;
    }
    m_strCommand = CommandFromBytes(bytes);
    PushControls();
}

// ---- Group operations -------------------------------------------------------------------------------------

bool CMVMipexDlg::StartGroupRepeat(const QString& text, CMVMipexDlg* target)
{
    if (!target)
        return false;
    // The text has to be set first, because StartRepeat reads it back from the control.
    target->SetCommandText(text);
    target->StartRepeat();
    // StartRepeat returns nothing, so its success is read from the page. A repeat already running
    // is left alone and takes the new text on its next tick.
    return target->IsRepeating();
}

// Sets the run number on the session before sending, so that the command carries it as reportRun,
// by which OnCommandDone knows the group's answer.
bool CMVMipexDlg::SendGroupCommand(CNFC_Device* session, const Detector& meant, int run)
{
    session->SetPendingReport(QString(), 0, run, session->GetSerialNumber());
    if (session->SendTerminalCommand(meant, true))
        return true;
    // Refused before it was queued: the mark must not go with the next command.
    session->SetPendingReport(QString(), 0, 0, 0);
    return false;
}

// Does for a group what PrepareCommand and the send do for a page, with the settings taken from
// the given copy. A start notice is posted for each session; the finished notice comes from here
// on refusal, otherwise from ReportGroupAnswer.
bool CMVMipexDlg::StartGroupCommand(const GroupSourceCopy& given, MV_WND_ARRAY& target)
{
    CNFC_Device* session = target.pDevice;
    if (!session)
        return false;
    QString text, end;
    {
        auto lock = session->LockState();
        DetectorState& state = session->State();
        state.terminalText = given.terminalText;
        state.terminalDestination = given.terminalDestination;
        state.terminalEnd = given.terminalEnd;
        state.terminalCheck = given.terminalCheck;
        // The marks are set before the send, so the answer finds them, and what an earlier run
        // left is cleared.
        state.terminalGroup = true;
        state.terminalRetried = false;
        state.terminalResult = 0;
        // Copied so that the length check below can run after the lock is released.
        text = state.terminalText;
        end = state.terminalEnd;
    }
    // The window counts the readers whose group command runs, so that its summary follows the
    // last answer.
    auto started = std::make_unique<PROCEDURE_INFO>();
    started->operation = GOP_MIPEX_COMMAND;
    started->finished = 0;
    if (target.messageTarget)
        PostMessage(target.messageTarget, WM_MV_PROCEDURE, WPARAM(session), std::move(started));
    // Each reader's own firmware decides how long a command its request carries.
    int limit = 0;
    const bool fits = session->TerminalCommandFits(text, end, &limit);
    if (fits && SendGroupCommand(session, target.detector, given.run))
        return true;
    // Nothing went out: the run is told at once why this reader has no answer.
    {
        auto lock = session->LockState();
        // Without this, the group mark would outlive a command that was not sent.
        session->State().terminalGroup = false;
    }
    auto finished = std::make_unique<PROCEDURE_INFO>();
    finished->operation = GOP_MIPEX_COMMAND;
    finished->finished = 1;
    // fits tells the two refusals apart: a command that is too long names this reader's limit, a
    // refused send uses the general text.
    finished->text = QStringLiteral("MIPEX - %1")
                         .arg(fits ? LoadStr(235)
                                   : LoadStr(kCommandTooLongString).replace(QStringLiteral("%u"), QString::number(limit)));
    if (target.messageTarget)
        PostMessage(target.messageTarget, WM_MV_PROCEDURE, WPARAM(session), std::move(finished));
    return false;
}

// Gives 1 once the group command was answered, and 0 while it runs, after it failed or without a
// session.
int CMVMipexDlg::GroupCommandResult(CNFC_Device* session)
{
    if (!session)
        return 0;
    auto lock = session->LockState();
    return session->State().terminalResult;
}
