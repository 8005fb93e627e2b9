// The MIPEX terminal page against simulated detectors: the bytes a typed command puts on the
// wire (escapes, trimming, end bytes, destinations), the answer lines with their CSV line, the
// repeat and its stop, the group command with its retry and summary, the group repeat, commands
// loaded from a file, and the profile written only after use.

#include "tests/workbench/PagesTestSupport.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/Profile.h"
#include "link/CommandCatalogue.h"
#include "workbench/pages/MipexPage.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

using namespace pagestest;

namespace {

class MipexPageTest : public ::testing::Test {
protected:
    void Open(int docks = 1)
    {
        readers = std::make_unique<SimulatedReaders>(docks);
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, docks); }));
        ASSERT_TRUE(FirstReadsOver(*window));
        // The group command and the repeat run through the window's own group seam.
        page = PageOf(0);
        session = window->Reader(0).pDevice;
    }

    CMVMipexDlg* PageOf(int reader) { return static_cast<CMVMipexDlg*>(window->Reader(reader).Page(MVP_MIPEX)); }

    void Idle(CNFC_Device* which = nullptr)
    {
        CNFC_Device* s = which ? which : session;
        ASSERT_TRUE(WaitUntil([&]() { return !s->IsBusy(); }));
        PumpPendingEvents(30, false);
    }

    void Type(CMVMipexDlg* on, const QString& text) { Control<QLineEdit>(on, 1270)->setText(text); }

    // The detector's answer data to a terminal code: the length byte, then the text.
    void Answer(int reader, uint16_t code, const QByteArray& text)
    {
        // Sized first: inserting into a one-byte vector draws a false -Warray-bounds from GCC 12.
        std::vector<uint8_t> data(size_t(text.size()) + 1);
        data[0] = uint8_t(text.size());
        std::copy(text.begin(), text.end(), data.begin() + 1);
        readers->detectors[size_t(reader)]->setAnswerData(code, data);
    }

    QList<MIPEX_QUERY> Exchanges(CNFC_Device* s)
    {
        auto lock = s->LockState();
        return s->State().terminalExchanges;
    }

    QStringList AnswerLines(CMVMipexDlg* on)
    {
        QStringList lines = Control<QTextEdit>(on, 1290)->toPlainText().split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }

    void ChooseFolderOnAsk()
    {
        AppDialogHooks hooks = GetAppDialogHooks();
        hooks.browseFolder = [this](QWidget*, const QString&, const QString&, QString& chosen) {
            chosen = csvDir.path();
            return true;
        };
        SetAppDialogHooks(hooks);
    }

    TemporaryDataFolder folder;
    QTemporaryDir csvDir;
    std::unique_ptr<SimulatedReaders> readers;
    std::unique_ptr<CMirvaneMainDlg> window;
    CMVMipexDlg* page = nullptr;
    CNFC_Device* session = nullptr;
};

std::vector<uint8_t> Bytes(const QByteArray& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(MipexPageTest, TypedCommandsReachTheDetectorAsTheirDecodedBytes)
{
    struct Case {
        const char* typed;
        int destination;   // radio id
        int end;           // radio id
        QByteArray body;   // what follows the length byte
    };
    const Case cases[] = {
        {"\\x41T", 1341, 1343, QByteArray("AT\r")},
        {"\\\\x41", 1341, 1343, QByteArray("\\x41\r")},
        {"AT\\x0d", 1341, 1344, QByteArray("AT\r\n")},            // the session trims the escaped CR
        {"ABC\\", 1342, 1343, QByteArray("ABC\\\r")},
        {"Q\\x4", 1341, 1343, QByteArray("Q\\x4\r")},
        {"Z\\xZZ", 1342, 1343, QByteArray("Z\0\r", 3)},
        {"\\x20x\\x2c ", 1340, 1343, QByteArray("x,\r")},
        {"  PING  ", 1340, 1344, QByteArray("PING\r\n")},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Control<QRadioButton>(page, c.destination)->click();
        Control<QRadioButton>(page, c.end)->click();
        Type(page, QString::fromLatin1(c.typed));
        const uint16_t code = c.destination == 1340 ? 9 : c.destination == 1341 ? 115 : 116;
        const int before = readers->CountReceived(0, code);
        Control<QPushButton>(page, 1269)->click();
        ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, code) > before; }));
        Idle();
        std::vector<uint8_t> expected{uint8_t(c.body.size())};
        const std::vector<uint8_t> body = Bytes(c.body);
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(LastData(*readers, 0, code), expected);
    }
    // An empty command and "@" send nothing.
    const size_t before = readers->detectors[0]->requests().size();
    for (const char* typed : {"   ", "@"}) {
        Type(page, QString::fromLatin1(typed));
        Control<QPushButton>(page, 1269)->click();
    }
    WaitUntil([]() { return false; }, 200);
    EXPECT_EQ(readers->detectors[0]->requests().size(), before);
}

TEST_F(MipexPageTest, CommandsLongerThanOneRequestAreRefusedWithAMessage)
{
    // The detector's firmware takes the frame CRC: 237 bytes of request data less 4 for the
    // CRC and 1 for the length byte leave 232 for the text and the end bytes.
    struct Case {
        QString typed;
        int end;     // radio id
        bool sent;
    };
    const QString x = QStringLiteral("x");
    const Case cases[] = {
        {x.repeated(231), 1343, true},
        {x.repeated(232), 1343, false},
        {x.repeated(254), 1343, false},
        {x.repeated(230), 1344, true},
        {x.repeated(231), 1344, false},
        {QStringLiteral("\\x41").repeated(231), 1343, true},   // the limit counts the bytes sent
        {QStringLiteral("\\x41").repeated(232), 1343, false},
    };
    Open();
    CRichEditChildDlg* pane = window->Reader(0).logPane;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        Control<QRadioButton>(page, c.end)->click();
        Type(page, c.typed);
        folder.asked.clear();
        const int before = readers->CountReceived(0, NfcCmd::SendMIPEXCommand);
        const QString refusal = LoadStr(9502).replace(QStringLiteral("%u"), QString::number(c.end == 1343 ? 231 : 230));
        pane->FlushLines();
        const qsizetype logged = pane->m_edit->toPlainText().count(refusal);
        Control<QPushButton>(page, 1269)->click();
        if (c.sent) {
            ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, NfcCmd::SendMIPEXCommand) > before; }));
            Idle();
            EXPECT_EQ(LastData(*readers, 0, NfcCmd::SendMIPEXCommand).size(), 233u);   // a full request
            EXPECT_TRUE(folder.asked.isEmpty());
        } else {
            ASSERT_EQ(folder.asked.size(), 1);
            EXPECT_EQ(folder.asked[0], refusal);
            // The reader's log keeps the refusal once the box is gone, in red as the session's own.
            ASSERT_TRUE(WaitUntil([&]() {
                pane->FlushLines();
                return pane->m_edit->toPlainText().count(refusal) == logged + 1;
            })) << pane->m_edit->toPlainText().toStdString();
            EXPECT_EQ(RedRunsOf(pane->m_edit).join('\n').count(refusal), logged + 1);
            WaitUntil([]() { return false; }, 100);
            EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendMIPEXCommand), before);
        }
    }
}

TEST_F(MipexPageTest, ACommandWithCharactersTheDetectorHasNoByteForIsRefusedNamingThem)
{
    struct Case {
        QString typed;
        QStringList named;   // the characters the message names; none: sent
        QByteArray body;     // what the detector gets after the length byte
    };
    const Case cases[] = {
        {QStringLiteral("😀中文€ǅ Ж"), {QStringLiteral("😀"), QStringLiteral("中"), QStringLiteral("文"), QStringLiteral("ǅ")}, {}},
        {QStringLiteral("AT中中"), {QStringLiteral("中")}, {}},
        {QStringLiteral("€ Ж"), {}, QByteArray("\x88 \xC6\r")},
    };
    Open();
    Control<QRadioButton>(page, 1341)->click();
    Control<QRadioButton>(page, 1343)->click();
    int followers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        folder.asked.clear();
        const int before = readers->CountReceived(0, 115);
        Type(page, c.typed);
        Control<QPushButton>(page, 1269)->click();
        QByteArray body = c.body;
        if (!c.named.isEmpty()) {
            ASSERT_EQ(folder.asked.size(), 1);
            for (const QString& character : c.named)
                EXPECT_TRUE(folder.asked[0].contains(QLatin1Char('"') + character + QLatin1Char('"'))) << folder.asked[0].toStdString();
            EXPECT_FALSE(folder.asked[0].contains(QStringLiteral("\"€\""))) << folder.asked[0].toStdString();
            EXPECT_FALSE(folder.asked[0].contains(QStringLiteral("\"Ж\""))) << folder.asked[0].toStdString();
            // The next command is the next that goes out: the refused one never did.
            // (Each a command of its own: the same command again soon would be a double click.)
            body = "PING" + QByteArray::number(++followers);
            Type(page, QString::fromLatin1(body));
            Control<QPushButton>(page, 1269)->click();
            body += '\r';
        } else {
            EXPECT_TRUE(folder.asked.isEmpty()) << folder.asked.join('|').toStdString();
        }
        ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(0, 115) > before; }));
        Idle();
        EXPECT_EQ(readers->CountReceived(0, 115), before + 1);
        std::vector<uint8_t> expected{uint8_t(body.size())};
        const std::vector<uint8_t> bytes = Bytes(body);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(LastData(*readers, 0, 115), expected);
    }
}

TEST_F(MipexPageTest, RepeatDoesNotRunOnARefusedCommand)
{
    Open();
    ChooseFolderOnAsk();
    Control<QLineEdit>(page, 1299)->setText(QStringLiteral("1"));
    // Refused at the start: the repeat never claims to run.
    Type(page, QString(232, QLatin1Char('x')));
    Control<QPushButton>(page, 1298)->click();
    EXPECT_FALSE(page->IsRepeating());
    EXPECT_EQ(Control<QPushButton>(page, 1298)->text(), LoadStr(205));
    EXPECT_EQ(folder.asked.size(), 1);

    // Refused later, at the timer's send: the repeat ends there.
    Type(page, QStringLiteral("READ"));
    Control<QPushButton>(page, 1298)->click();
    ASSERT_TRUE(page->IsRepeating());
    ASSERT_TRUE(WaitUntil([&]() { return Exchanges(session).size() >= 1; }));
    Type(page, QString(240, QLatin1Char('x')));
    ASSERT_TRUE(WaitUntil([&]() { return !page->IsRepeating(); }, 5000));
    EXPECT_EQ(Control<QPushButton>(page, 1298)->text(), LoadStr(205));
    EXPECT_EQ(folder.asked.size(), 2);
    Idle();
    const int sent = readers->CountReceived(0, NfcCmd::SendMIPEXCommand);
    EXPECT_EQ(sent, 1);
    WaitUntil([]() { return false; }, 1300);
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendMIPEXCommand), sent);
}

TEST_F(MipexPageTest, RepeatShowsEveryAnswerLineAndAppendsTheLastToTheCsvFile)
{
    Open();
    ChooseFolderOnAsk();
    Answer(0, NfcCmd::SendMIPEXCommand, QByteArray("12.5\rOK\rC4=0.00\r"));
    Type(page, QStringLiteral("READ"));
    Control<QLineEdit>(page, 1299)->setText(QStringLiteral("1"));
    Control<QPushButton>(page, 1298)->click();
    EXPECT_TRUE(page->IsRepeating());
    EXPECT_EQ(Control<QPushButton>(page, 1298)->text(), "Stop");

    const QString csvPath = csvDir.path() + QLatin1Char('/') + page->GetCsvFileName();
    EXPECT_EQ(Control<QLineEdit>(page, 1394)->text(), csvPath);
    // Two answers: the second comes from the timer that the first one armed.
    ASSERT_TRUE(WaitUntil([&]() { return Exchanges(session).size() >= 6; }));
    Control<QPushButton>(page, 1298)->click();
    EXPECT_FALSE(page->IsRepeating());
    EXPECT_EQ(Control<QPushButton>(page, 1298)->text(), LoadStr(205));
    Idle();

    const QList<MIPEX_QUERY> exchanges = Exchanges(session);
    ASSERT_GE(exchanges.size(), 6);
    const QStringList responses = {"12.5", "OK", "C4=0.00"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(exchanges[i].command, "READ");
        EXPECT_EQ(exchanges[i].response, responses[i % 3]);
    }
    const QStringList lines = AnswerLines(page);
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("   OK"))) << lines[1].toStdString();
    EXPECT_EQ(lines[1].left(8), CDateTime(exchanges[1].time).Format(QStringLiteral("%H:%M:%S")));

    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    const QByteArray firstLine = CDateTime(exchanges[2].time).Format(QStringLiteral("%H:%M:%S")).toLatin1() +
                                 ";C4=0.00\r\n";
    EXPECT_TRUE(written.startsWith(firstLine)) << written.toStdString();
    EXPECT_EQ(written.count("\r\n"), exchanges.size() / 3);   // one line per answer, not per line
    EXPECT_EQ(written.count("12.5"), 0);

    // No more sends once stopped.
    const int sent = readers->CountReceived(0, NfcCmd::SendMIPEXCommand);
    WaitUntil([]() { return false; }, 1300);
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendMIPEXCommand), sent);
}

TEST_F(MipexPageTest, GroupCommandReportsEachAnswerAndRetriesAnEmptyOneOnce)
{
    Open(2);
    Answer(0, NfcCmd::SendUARTCommand, QByteArray("V=3.3\r"));
    Answer(1, NfcCmd::SendUARTCommand, QByteArray());
    Control<QRadioButton>(page, 1341)->click();
    EXPECT_TRUE(Control<QRadioButton>(PageOf(1), 1341)->isChecked());   // the choice travels
    Type(page, QStringLiteral("VOLT"));
    Control<QPushButton>(page, 1271)->click();
    EXPECT_EQ(Control<QLineEdit>(PageOf(1), 1270)->text(), "VOLT");

    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).join('\n').contains(LoadStr(237)); }));
    const QString info = InfoLines(*window).join('\n');
    EXPECT_TRUE(info.contains(QStringLiteral("1001 - V=3.3"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("1002 - MIPEX - %1").arg(LoadStr(235)))) << info.toStdString();
    EXPECT_EQ(info.count(LoadStr(237)), 1);   // one summary, after both answers
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendUARTCommand), 1);
    EXPECT_EQ(readers->CountReceived(1, NfcCmd::SendUARTCommand), 2);
    EXPECT_EQ(CMVMipexDlg::GroupCommandResult(session), 1);
    EXPECT_EQ(CMVMipexDlg::GroupCommandResult(window->Reader(1).pDevice), 0);
    EXPECT_TRUE(PageOf(0)->isEnabled());
    EXPECT_TRUE(PageOf(1)->isEnabled());

    // Afterwards the page's own command reports nothing to the window.
    Idle(window->Reader(1).pDevice);
    Answer(0, NfcCmd::SendUARTCommand, QByteArray("V=3.2\r"));
    Type(page, QStringLiteral("VOLT2"));
    Control<QPushButton>(page, 1269)->click();
    ASSERT_TRUE(WaitUntil([&]() { return Exchanges(session).size() == 2; }));
    WaitUntil([]() { return false; }, 100);
    EXPECT_EQ(InfoLines(*window).join('\n'), info);
}

// A firmware without the frame CRC carries 235 text bytes, one with it 231: a command of 233
// goes to the first whichever reader it was sent from, and the second's line says that it is
// too long for that reader.
TEST_F(MipexPageTest, SendToAllMeasuresTheCommandAgainstEachReadersOwnLimit)
{
    for (const int pressed : {0, 1}) {
        SCOPED_TRACE(pressed);
        readers = std::make_unique<SimulatedReaders>(2);
        readers->detectors[0]->setIdentity(readers->detectors[0]->identity().atVersion(98));
        window = MakeWindow(*readers);
        ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 2); }));
        ASSERT_EQ(window->Reader(0).pDevice->GetFirmwareVersion(), 98u);
        ASSERT_EQ(window->Reader(1).pDevice->GetFirmwareVersion(), 119u);
        Answer(0, NfcCmd::SendMIPEXCommand, QByteArray("OK\r"));
        CMVMipexDlg* from = PageOf(pressed);
        Control<QRadioButton>(from, 1340)->click();
        Control<QRadioButton>(from, 1343)->click();
        Type(from, QString(233, QLatin1Char('x')));
        folder.asked.clear();
        Control<QPushButton>(from, 1271)->click();
        EXPECT_TRUE(folder.asked.isEmpty()) << folder.asked.join('\n').toStdString();

        ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).join('\n').contains(LoadStr(237)); }));
        const QString info = InfoLines(*window).join('\n');
        EXPECT_TRUE(info.contains(QStringLiteral("1001 - OK"))) << info.toStdString();
        const QString tooLong = LoadStr(9502).replace(QStringLiteral("%u"), QStringLiteral("231"));
        EXPECT_TRUE(info.contains(QStringLiteral("1002 - MIPEX - ") + tooLong)) << info.toStdString();
        EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendMIPEXCommand), 1);
        EXPECT_EQ(LastData(*readers, 0, NfcCmd::SendMIPEXCommand).size(), 235u);
        EXPECT_EQ(readers->CountReceived(1, NfcCmd::SendMIPEXCommand), 0);
        EXPECT_EQ(CMVMipexDlg::GroupCommandResult(window->Reader(1).pDevice), 0);
        window.reset();
    }
}

// A command too long for every reader: each reader's line says so, and the run's one summary
// comes after the last of them, whichever reader the command was sent from.
TEST_F(MipexPageTest, SendToAllTooLongForEveryReaderGivesEachItsLineBeforeTheSummary)
{
    Open(2);
    ASSERT_EQ(window->Reader(0).pDevice->GetFirmwareVersion(), 119u);
    ASSERT_EQ(window->Reader(1).pDevice->GetFirmwareVersion(), 119u);
    Control<QRadioButton>(page, 1340)->click();
    Control<QRadioButton>(page, 1343)->click();
    Type(page, QString(240, QLatin1Char('x')));
    Control<QPushButton>(page, 1271)->click();

    const QString tooLong = LoadStr(9502).replace(QStringLiteral("%u"), QStringLiteral("231"));
    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).join('\n').count(tooLong) == 2; }))
        << InfoLines(*window).join('\n').toStdString();
    PumpPendingEvents(50, false);
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("1001 - MIPEX - ") + tooLong)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("1002 - MIPEX - ") + tooLong)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("   ") + LoadStr(237))) << lines[2].toStdString();
    EXPECT_EQ(readers->CountReceived(0, NfcCmd::SendMIPEXCommand), 0);
    EXPECT_EQ(readers->CountReceived(1, NfcCmd::SendMIPEXCommand), 0);
    EXPECT_FALSE(window->GroupOperations().m_bGroupProcedure);
    EXPECT_TRUE(PageOf(0)->isEnabled());
    EXPECT_TRUE(PageOf(1)->isEnabled());
}

TEST_F(MipexPageTest, GroupRepeatStartsEveryReaderWithTheTypedCommandAndStopsOnAsk)
{
    Open(2);
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.browseFolder = [](QWidget*, const QString&, const QString&, QString&) { return false; };
    SetAppDialogHooks(hooks);
    Type(page, QStringLiteral("\\\\x41"));
    Control<QLineEdit>(page, 1299)->setText(QStringLiteral("1"));
    Control<QPushButton>(page, 1301)->click();   // the folder dialog is cancelled: no CSV
    EXPECT_TRUE(page->IsRepeating());
    // The run hands its steps out one reader per turn of the event loop.
    ASSERT_TRUE(WaitUntil([&]() { return PageOf(1)->IsRepeating(); }));
    // The other page decodes the text as typed once: it sends what this page sends.
    EXPECT_EQ(Control<QLineEdit>(PageOf(1), 1270)->text(), "\\\\x41");
    ASSERT_TRUE(WaitUntil([&]() { return readers->CountReceived(1, NfcCmd::SendMIPEXCommand) >= 2; }));
    EXPECT_EQ(LastData(*readers, 1, NfcCmd::SendMIPEXCommand), LastData(*readers, 0, NfcCmd::SendMIPEXCommand));
    EXPECT_EQ(LastData(*readers, 1, NfcCmd::SendMIPEXCommand), Bytes(QByteArray("\x05\\x41\r")));
    EXPECT_TRUE(Control<QLineEdit>(page, 1394)->text().isEmpty());

    folder.answers.push_back(IDYES);   // "Остановить для всех?"
    Control<QPushButton>(page, 1298)->click();
    EXPECT_EQ(folder.asked.value(0), LoadStr(162));
    EXPECT_FALSE(page->IsRepeating());
    EXPECT_FALSE(PageOf(1)->IsRepeating());
}

// "Для всех" sends every reader the command typed when it was pressed. The technician types
// another one on the source and sends it while the run still hands out its steps: the later
// readers still get the first, and the source's own command neither takes its place in the
// run's report nor takes the source's line from it.
TEST_F(MipexPageTest, SendToAllGivesEveryReaderTheCommandAskedForWhateverTheSourceSendsMeanwhile)
{
    Open(3);
    for (int i = 0; i < 3; ++i)
        Answer(i, NfcCmd::SendMIPEXCommand, QByteArray("OK\r"));
    Control<QRadioButton>(page, 1340)->click();
    Control<QRadioButton>(page, 1343)->click();
    Type(page, QStringLiteral("AAA"));
    Control<QPushButton>(page, 1271)->click();
    Type(page, QStringLiteral("BBB"));
    Control<QPushButton>(page, 1269)->click();

    ASSERT_TRUE(WaitUntil([&]() { return InfoLines(*window).join('\n').contains(LoadStr(236)); }))
        << InfoLines(*window).join('\n').toStdString();
    Idle();
    const QStringList lines = InfoLines(*window);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    QStringList serials;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[i].contains(QStringLiteral(" - OK"))) << lines[i].toStdString();
        serials << lines[i].section(QLatin1Char(' '), 3, 3);
    }
    serials.sort();
    EXPECT_EQ(serials, (QStringList{"1001", "1002", "1003"}));
    EXPECT_TRUE(lines[3].endsWith(LoadStr(236))) << lines[3].toStdString();

    const std::vector<uint8_t> asked = Bytes(QByteArray("\x04" "AAA\r"));
    const auto own = RequestsOf(*readers, 0, NfcCmd::SendMIPEXCommand);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].data, asked);
    EXPECT_EQ(own[1].data, Bytes(QByteArray("\x04" "BBB\r")));
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto requests = RequestsOf(*readers, i, NfcCmd::SendMIPEXCommand);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].data, asked);
    }
}

// The repeat for all starts every reader with the text typed when it was pressed, though the
// technician types another on the source before the later readers' turns.
TEST_F(MipexPageTest, GroupRepeatStartsEveryReaderWithTheTextAskedFor)
{
    Open(3);
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.browseFolder = [](QWidget*, const QString&, const QString&, QString&) { return false; };
    SetAppDialogHooks(hooks);
    Control<QRadioButton>(page, 1340)->click();
    Type(page, QStringLiteral("AAA"));
    Control<QLineEdit>(page, 1299)->setText(QStringLiteral("600"));   // no second send in the test
    Control<QPushButton>(page, 1301)->click();
    ASSERT_TRUE(page->IsRepeating());
    Type(page, QStringLiteral("BBB"));
    ASSERT_TRUE(WaitUntil([&]() { return PageOf(1)->IsRepeating() && PageOf(2)->IsRepeating(); }));
    ASSERT_TRUE(WaitUntil([&]() {
        return readers->CountReceived(1, NfcCmd::SendMIPEXCommand) == 1 && readers->CountReceived(2, NfcCmd::SendMIPEXCommand) == 1;
    }));
    const std::vector<uint8_t> asked = Bytes(QByteArray("\x04" "AAA\r"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RequestsOf(*readers, i, NfcCmd::SendMIPEXCommand).front().data, asked);
        if (i > 0) {
            EXPECT_EQ(Control<QLineEdit>(PageOf(i), 1270)->text(), "AAA");
        }
    }

    folder.answers.push_back(IDYES);   // "Остановить для всех?"
    Control<QPushButton>(page, 1298)->click();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(PageOf(i)->IsRepeating()) << i;
}

TEST_F(MipexPageTest, CommandLoadedFromFileIsShownNotSent)
{
    Open();
    const QString path = csvDir.filePath(QStringLiteral("cmd.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x41\x00\x2c\xff" "z9", 6));
    }
    AppDialogHooks hooks = GetAppDialogHooks();
    hooks.openFile = [&](QWidget*, const QString&, const QString&, const QString&, QString& chosen) {
        chosen = path;
        return true;
    };
    SetAppDialogHooks(hooks);
    ASSERT_TRUE(WaitForRest(*window));
    const size_t before = readers->detectors[0]->requests().size();
    Control<QPushButton>(page, 1358)->click();
    EXPECT_EQ(Control<QLineEdit>(page, 1270)->text(), "A\\x00\\x2c\\xffz9");
    EXPECT_EQ(GetLastSaveFolder(), csvDir.path());
    // Whatever a click could have sent has been answered once the sessions are at rest.
    ASSERT_TRUE(WaitForRest(*window));
    EXPECT_EQ(readers->detectors[0]->requests().size(), before);
}

TEST_F(MipexPageTest, ProfileIsWrittenOnlyByAPageThatSentSomething)
{
    Open();
    Type(page, QStringLiteral("TYPED"));
    Control<QRadioButton>(page, 1342)->click();
    window.reset();
    EXPECT_EQ(GetProfileString(QStringLiteral("MIPEXDlg"), QStringLiteral("LastCommand"), QStringLiteral("-")), "-");

    readers = std::make_unique<SimulatedReaders>(1);
    window = MakeWindow(*readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
    page = PageOf(0);
    Type(page, QStringLiteral("SENT"));
    Control<QRadioButton>(page, 1342)->click();
    Control<QRadioButton>(page, 1344)->click();
    Control<QCheckBox>(page, 1027)->click();   // off
    Control<QPushButton>(page, 1269)->click();
    ASSERT_TRUE(WaitUntil([&]() { return readers->Received(0, NfcCmd::SendSPICommand); }));
    Idle(window->Reader(0).pDevice);
    window.reset();
    const QString section = QStringLiteral("MIPEXDlg");
    EXPECT_EQ(GetProfileString(section, QStringLiteral("LastCommand")), "SENT");
    EXPECT_EQ(GetProfileInt(section, QStringLiteral("MIPEXDest"), 0), 1342);
    EXPECT_EQ(GetProfileInt(section, QStringLiteral("MIPEXEnd"), 0), 1344);
    EXPECT_EQ(GetProfileInt(section, QStringLiteral("Mipex4"), 1), 0);

    // A new page starts from them.
    window = MakeWindow(*readers);
    ASSERT_TRUE(WaitUntil([&]() { return Settled(*window, 1); }));
    page = PageOf(0);
    EXPECT_EQ(Control<QLineEdit>(page, 1270)->text(), "SENT");
    EXPECT_TRUE(Control<QRadioButton>(page, 1342)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(page, 1344)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(page, 1027)->isChecked());
}

}  // namespace
