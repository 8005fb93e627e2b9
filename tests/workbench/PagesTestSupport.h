#pragma once
// Pieces shared by the tests of the group operations and of the device-information and
// sensors pages: a main window over simulated docks with shrunk timings, waits that pump,
// the detectors' last requests, and the information window's text with its colours.

#include "WorkbenchTestSupport.h"

#include "framework/ui/Window.h"
#include "link/NfcDevice.h"
#include "platform/QtConvert.h"
#include "workbench/MirvaneMainDlg.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace pagestest {

constexpr int kWaitMs = 20000;

inline bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs)
{
    return PumpEventsFor(ms, false, done, 10);
}

// Waits on this thread without handling any event, so that what other threads post meanwhile
// stays queued; false when done() did not come true within ms.
inline bool WaitWithoutEvents(const std::function<bool()>& done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

inline std::unique_ptr<CMirvaneMainDlg> MakeWindow(const SimulatedReaders& readers,
                                                   const DetectorTimings& timings = ScaledTimings(20))
{
    MainDlgOptions options;
    options.backend = readers.station;
    options.timings = timings;
    auto window = std::make_unique<CMirvaneMainDlg>(options);
    window->show();
    // The technician clicks the first reader as the window opens: its pages show once its
    // detector is found.
    if (window->ReaderCount() > 0) {
        EXPECT_TRUE(ClickReader(*window, 0));
    }
    return window;
}

// Every reader whose dock carries an answering tag has its detector found, its identity read
// and its queue empty.
inline bool Settled(CMirvaneMainDlg& window, int present)
{
    int ready = 0;
    for (int i = 0; i < window.ReaderCount(); ++i) {
        MV_WND_ARRAY& set = window.Reader(i);
        if (CMirvaneMainDlg::IsPresent(set) && set.pDevice->GetIdentity().deviceInfoRead && !set.pDevice->IsBusy())
            ++ready;
    }
    return ready == present;
}

// A page of a reader shown as its tab shows it (the page's tab made current where the mode
// has one), once the window's first reads are over (their end shows the reader's pages
// anew); true when the page shows. `activate` as ShowPage takes it.
inline bool ShowReaderTab(CMirvaneMainDlg& window, int reader, int kind, bool activate)
{
    if (!FirstReadsOver(window))
        return false;
    if (window.SelectedReader() != reader && !ClickReader(window, reader))
        return false;
    window.RebuildTabs(&window.ReaderList());
    for (int i = 0; i < window.Tabs().GetItemCount(); ++i) {
        if (int(window.Tabs().GetItemData(i)) == kind)
            window.Tabs().SetCurSel(i);
    }
    window.ShowPage(kind, activate);
    return WaitUntil([&]() { return window.Reader(reader).Page(kind)->isVisible(); });
}

inline std::vector<SimDetectorRequest> RequestsOf(const SimulatedReaders& readers, int index, uint16_t code)
{
    std::vector<SimDetectorRequest> found;
    for (const SimDetectorRequest& request : readers.detectors[size_t(index)]->requests()) {
        if (request.code == code)
            found.push_back(request);
    }
    return found;
}

// The data of the last request of that code (the simulated detector has taken off the CRC).
inline std::vector<uint8_t> LastData(const SimulatedReaders& readers, int index, uint16_t code)
{
    const auto found = RequestsOf(readers, index, code);
    return found.empty() ? std::vector<uint8_t>{} : found.back().data;
}

// One run of text of the information window with its colour and weight.
struct TextRun {
    QString text;
    COLORREF colour = 0;
    bool bold = false;
};

inline QList<TextRun> RunsOf(QTextDocument* document)
{
    QList<TextRun> runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            runs.append({fragment.text(), FromQColor(format.foreground().color()), format.fontWeight() >= QFont::Bold});
        }
    }
    return runs;
}

inline QList<TextRun> RunsOf(QTextEdit* edit)
{
    return RunsOf(edit->document());
}

// The texts a reader's log pane shows in red, the colour of errors, each run as it stands.
inline QStringList RedRunsOf(QPlainTextEdit* pane)
{
    QStringList red;
    for (const TextRun& run : RunsOf(pane->document())) {
        if (run.colour == 0x0000FF)
            red << run.text;
    }
    return red;
}

// The lines of the information window that are not empty.
inline QStringList InfoLines(CMirvaneMainDlg& window)
{
    QStringList lines = window.GroupInfo()->m_edit->toPlainText().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// The colour of the first run that holds the text; -1 when none does.
inline int64_t ColourOf(CMirvaneMainDlg& window, const QString& text)
{
    for (const TextRun& run : RunsOf(window.GroupInfo()->m_edit)) {
        if (run.text.contains(text))
            return run.colour;
    }
    return -1;
}

// A firmware image file "fw.bin" in the folder, of 1000 bytes in three blocks, tagged with the
// version number's text (121 gives "SWH2.21"), so that a detector flashed with it keeps its
// version and its features.
inline QString WriteVersionedFirmware(const QString& folder, uint32_t version)
{
    QByteArray image(1000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    const QByteArray tag = QStringLiteral("SWH%1.%2").arg(version / 100 + 1).arg(version % 100, 2, 10, QLatin1Char('0')).toLatin1();
    image.replace(900, tag.size() + 1, tag + '\0');
    const QString path = folder + QStringLiteral("/fw.bin");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    return path;
}

template <typename T>
T* Control(QWidget* page, int id)
{
    return qobject_cast<T*>(GetDlgItem(page, id));
}

}  // namespace pagestest
