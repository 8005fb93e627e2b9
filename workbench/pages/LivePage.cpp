/*
 * Reads the detector's sensors once or repeatedly and turns each answer into a chart point, a
 * table row, summary texts and, if a folder was chosen, a line of a CSV file. StartPolling or
 * ReadOnce begins a run; each finished GetData reaches OnGetData through OnCommandDone, and
 * OnGetData stores the sample and then ends the single read or schedules the next poll. A run's
 * state is shared between the page (m_bRunOn, m_bSingleRead) and the session's polling and
 * pollingStopRequest flags, so a change to one side has to consider the other. The session's
 * detector state is read and written under LockState.
 */
#include "workbench/pages/LivePage.h"

#include "chart/Graph.h"
#include "framework/core/AppServices.h"
#include "framework/core/CodePage.h"
#include "framework/core/LanguageTable.h"
#include "framework/core/LongNameFile.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "framework/ui/WindowDisable.h"
#include "link/AnswerDecoders.h"
#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"
#include "link/MvGroupOp.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <utility>

namespace {

const QString kSection = QStringLiteral("MVGraph");
constexpr unsigned kStopString = 206;
constexpr unsigned kPollString = 207;
constexpr unsigned kFolderTitleString = 308;
constexpr unsigned kReadForAllLeftOutString = 13913;
constexpr unsigned kPollingEndedByFaultString = 14390;
// A bit mask with bit i for curve i: 31 is binary 11111 and selects curves 0 to 4, the four gases
// and the temperature.
constexpr int kDefaultCurveSelection = 31;
constexpr int kRepaintMs = 40;   // 25 frames a second

// Sync codes of this page and of the terminal page.
constexpr int kSyncViewMode = 0;
constexpr int kSyncPeriod = 1;
constexpr int kSyncReadOnce = 2;
constexpr int kSyncSaveFolder = 3;
constexpr int kSyncPollCommand = 4;
// Sent from here but not acted on here: OnSyncSetting lets it fall into its default branch, and
// the page named CMVMipexDlg receives it.
constexpr int kSyncTerminalFolder = 8;

// Installed-sensor boxes: their sensor-type byte and channel mask.
constexpr uint32_t kBoxMasks[4] = {8, 1, 2, 4};

// The curves whose entries GetSensStatus renames, in this order.
constexpr int kRenamedCurves[] = {3, 0, 5, 6, 1, 7, 8, 2, 9, 10};

// The full count of 4095 stands for 2.5 V, so 4095 gives 2500 mV and 1638 gives 1000 mV.
double Millivolts(uint16_t count)
{
    return count * 2.5 / 4095.0 * 1000.0;
}

// Slot i belongs to the channel kBoxMasks[i]; slot 1 is therefore CO, whose type also sets the
// scale of its values. The caller holds the state lock.
uint8_t SensorType(const DetectorState& state, int slot)
{
    return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + size_t(slot));
}

// Until this flag is set the type bytes say nothing about the detector, so ReadOnce and OnGetData
// send GetSensStatus when it is clear. The caller holds the state lock.
bool SensorStatusRead(const DetectorState& state)
{
    return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
}

}  // namespace

// The stored settings go into members here because the controls do not exist yet; BuildControls
// copies them into the edits and the check box.
CMVGraphDlg::CMVGraphDlg() : CMVPage("CMVGraphDlg", 907, 156)
{
    m_strSaveFolder = GetProfileString(kSection, QStringLiteral("SaveFolder"), g_strDataFolder);
    m_strPeriod = GetProfileString(kSection, QStringLiteral("GraphPollTime"), QStringLiteral("5"));
    m_strPollCommand = GetProfileString(kSection, QStringLiteral("FCommand"), QString());
    m_bExtendedPoll = GetProfileInt(kSection, QStringLiteral("SendF"), 0) != 0;
}

CMVGraphDlg::~CMVGraphDlg()
{
    m_pollTimer.stop();
    m_repaintTimer.stop();
    // The grid is a child widget and is destroyed after this body has run. With the filter still
    // in place its late events would reach a page that is already half destroyed.
    if (m_pTable)
        m_pTable->viewport()->removeEventFilter(this);
    // The flag is set by the selection signal, so a page whose curves were not touched leaves the
    // stored selection alone, and so does a page whose controls were never built.
    if (m_curveList && m_bCurveSelectionChanged)
        WriteProfileInt(kSection, QStringLiteral("CurveSel"), ChartPageParts::SelectionMask(m_curveList));
    if (m_periodEdit)
        m_strPeriod = m_periodEdit->text();
    if (m_bPeriodChanged) {
        WriteProfileString(kSection, QStringLiteral("GraphPollTime"), m_strPeriod);
        m_bPeriodChanged = false;
    }
    // Deleting a Qt widget takes it out of its parent's list of children, so the base destructor
    // does not delete it a second time.
    delete m_pGraph;
    m_pGraph = nullptr;
}

// ---- Controls ----------------------------------------------------------------------------------------

void CMVGraphDlg::BuildControls()
{
    auto* top = new QHBoxLayout(this);
    auto* side = new QVBoxLayout;
    auto* main = new QVBoxLayout;
    top->addLayout(side);
    top->addLayout(main, 1);

    // The three helpers make a control as a child of the page and register it through
    // AddTemplateControl, with the template's number where it has one; a new control should come
    // through them too.
    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        return b;
    };
    auto label = [&](const QString& text) {
        auto* l = NewPlainLabel(text, this);
        AddTemplateControl(l);
        return l;
    };
    auto edit = [&](int id, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setReadOnly(readOnly);
        AddTemplateControl(e, id);
        return e;
    };

    QPushButton* read = button(QStringLiteral("Получить"), 1267);
    QPushButton* readAll = button(QStringLiteral("Получить для всех"), 1195);
    // One button both starts and stops: StartPolling gives it the stop text, and EndPollingHere
    // and OnOperationEnd give it the poll text back.
    m_pollButton = button(LoadStr(kPollString), 1271);
    QPushButton* pollAll = button(QStringLiteral("Опрос у всех"), 1276);
    QPushButton* openFolder = button(QStringLiteral("Открыть папку с файлом"), 1277);
    QPushButton* clear = button(QStringLiteral("Очистить"), 1300);
    for (QPushButton* b : {read, readAll, m_pollButton, pollAll, clear, openFolder})
        side->addWidget(b);

    side->addWidget(label(QStringLiteral("Период опроса")));
    m_periodEdit = edit(1273, false);
    side->addWidget(m_periodEdit);

    m_chartRadio = new QRadioButton(QStringLiteral("График"), this);
    m_tableRadio = new QRadioButton(QStringLiteral("Таблица"), this);
    AddTemplateControl(m_chartRadio, 1281);
    AddTemplateControl(m_tableRadio, 1282);
    // The group's ids are the control numbers, because the clicked id is sent to the peers as it
    // is and OnSyncSetting compares it with 1282.
    auto* radios = new QButtonGroup(this);
    radios->addButton(m_chartRadio, 1281);
    radios->addButton(m_tableRadio, 1282);
    side->addWidget(m_chartRadio);
    side->addWidget(m_tableRadio);

    auto* sensors = new QGroupBox(QStringLiteral("Установленные сенсоры"), this);
    AddTemplateControl(sensors);
    auto* sensorsLayout = new QVBoxLayout(sensors);
    // The order is that of kBoxMasks and of the sensor-type slots: index i means the same channel
    // in BuildFileName and OnSensorStatus. These texts are replaced by the detector's gas names
    // once its sensor status has been read.
    const char* boxTexts[4] = {"O2", "CO", "H2S", "MIPEX"};
    for (int i = 0; i < 4; ++i) {
        m_sensorBoxes[i] = new QCheckBox(QString::fromLatin1(boxTexts[i]), this);
        AddTemplateControl(m_sensorBoxes[i], 1027 + i);
        sensorsLayout->addWidget(m_sensorBoxes[i]);
    }
    side->addWidget(sensors);

    m_extendedBox = new QCheckBox(QStringLiteral("Развернутый опрос оптического сенсора"), this);
    AddTemplateControl(m_extendedBox, 1032);
    side->addWidget(m_extendedBox);
    side->addWidget(label(QStringLiteral("Команда")));
    m_commandEdit = edit(1270, false);
    side->addWidget(m_commandEdit);
    // The hint wraps, so that the buttons' column stays narrow and the chart or table gets the width.
    QLabel* hint = label(QStringLiteral("Если файл не нужен, нажмите \"Отмена\" в окне выбора папки"));
    hint->setWordWrap(true);
    side->addWidget(hint);
    side->addStretch(1);

    auto* view = new QHBoxLayout;
    m_pPlaceholder = new QWidget(this);
    AddTemplateControl(m_pPlaceholder, 1003);
    view->addWidget(m_pPlaceholder, 1);
    m_pTable = new CGridCtrl(this);
    m_pTable->SetDlgCtrlID(1000);
    AddTemplateControl(m_pTable, 1000);
    m_pTable->hide();
    // The viewport's show and resize events tell when the columns can be shared out to a real
    // width; eventFilter handles them.
    m_pTable->viewport()->installEventFilter(this);
    view->addWidget(m_pTable, 1);
    // The chart and the table take turns in one place; the curve list goes with the chart, and
    // the table takes its width too.
    KeepPlaceWhenHidden(m_pPlaceholder, false);
    KeepPlaceWhenHidden(m_pTable, false);
    m_curveList = new QListWidget(this);
    m_curveList->setSelectionMode(QAbstractItemView::MultiSelection);
    AddTemplateControl(m_curveList, 1274);
    KeepPlaceWhenHidden(m_curveList, false);
    // The curve names are short: the chart or the table gets the width.
    m_curveList->setMaximumWidth(20 * m_curveList->fontMetrics().averageCharWidth());
    view->addWidget(m_curveList);
    main->addLayout(view, 1);

    auto* texts = new QGridLayout;
    texts->addWidget(label(QStringLiteral("Средние значения")), 0, 0);
    texts->addWidget(m_averagesEdit = edit(1285, true), 0, 1);
    texts->addWidget(label(QStringLiteral("Последние считанные")), 1, 0);
    texts->addWidget(m_lastEdit = edit(1286, true), 1, 1);
    texts->addWidget(label(QStringLiteral("Путь к файлу")), 2, 0);
    texts->addWidget(m_pathEdit = edit(1394, true), 2, 1);
    main->addLayout(texts);

    m_pGraph = ChartPageParts::CreateChart(m_pPlaceholder, view);

    // The list is filled before its selection signal is connected further down. Otherwise
    // restoring the stored selection would count as a user's change and be written back at the
    // end.
    const int selection = GetProfileInt(kSection, QStringLiteral("CurveSel"), kDefaultCurveSelection);
    for (int i = 0; i < CurveCount; ++i)
        AddListString(m_curveList, GetCurveName(i), LPARAM(i), (selection >> i) & 1);

    m_pTable->m_nGridId = 5;
    m_pTable->m_bEditable = FALSE;
    m_pTable->SetupMeasurementColumns(m_pDevice);

    // The view mode is not stored: each page opens with the chart, and ShowViewMode then hides the
    // table.
    m_chartRadio->setChecked(true);
    m_periodEdit->setText(m_strPeriod);
    m_commandEdit->setText(m_strPollCommand);
    m_extendedBox->setChecked(m_bExtendedPoll);
    ShowViewMode();

    // A poll command the detector cannot take is refused before the folder is asked for.
    connect(read, &QPushButton::clicked, this, [this]() {
        if (!PollCommandRefused(true))
            ReadOnce();
    });
    connect(readAll, &QPushButton::clicked, this, [this]() {
        if (PollCommandRefused(true))
            return;
        // One question for all: the choice has reached every reader's page already.
        ChooseSaveFolder(true);
        // The folder dialog may stay open for long, so the reader is tested after it. If it has
        // gone, neither this page nor the peers read anything.
        if (!ReaderThere())
            return;
        ReadOnce(false);
        SyncToPeers(kSyncReadOnce, QString(), 0);
    });
    connect(m_pollButton, &QPushButton::clicked, this, [this]() {
        // "Стоп" was pressed while a command ran: polling ends with that command. A second
        // press in the meantime is the same stop, not a new polling.
        if (StopPending())
            return;
        // With a main window the stop goes through its StopOperation, as the group start does
        // through RunGroupOperation; a page without one stops its own polling.
        if (IsPolling()) {
            if (m_pMainDlg)
                m_pMainDlg->StopOperation(m_pDevice, GOP_POLLING, FALSE);
            else
                StopPolling();
            return;
        }
        if (PollCommandRefused(true))
            return;
        ChooseSaveFolder(false);
        if (ReaderThere())
            StartPolling();
    });
    connect(pollAll, &QPushButton::clicked, this, [this]() {
        if (PollCommandRefused(true))
            return;
        ChooseSaveFolder(true);
        if (m_pMainDlg && ReaderThere())
            m_pMainDlg->RunGroupOperation(GOP_POLLING, m_pDevice);
    });
    connect(clear, &QPushButton::clicked, this, [this]() { OnClear(); });
    connect(openFolder, &QPushButton::clicked, this, [this]() {
        // With saving off there is no file of this page to look for, and the button does nothing.
        if (m_bSaving)
            OpenFolderInShell(m_strSaveFolder, this);
    });
    // Qt sends idClicked for a user's click but not for setChecked, so a view mode that came from
    // a peer is not sent round again.
    connect(radios, &QButtonGroup::idClicked, this, [this](int id) {
        ShowViewMode();
        SyncToPeers(kSyncViewMode, QString(), id);
    });
    // Only the user's edits: a period set from a peer's sync must not be synced back.
    connect(m_periodEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_strPeriod = text;
        // An emptied field is not passed on, so the peers keep their last period, but it still
        // counts as a change to be stored.
        if (!text.isEmpty())
            SyncToPeers(kSyncPeriod, text, 0);
        m_bPeriodChanged = true;
    });
    // The command's text goes along with the box: a click stores both in the profile and sends
    // both to the peers, as one setting.
    connect(m_extendedBox, &QCheckBox::clicked, this, [this]() {
        m_bExtendedPoll = m_extendedBox->isChecked();
        m_strPollCommand = m_commandEdit->text();
        WriteProfileInt(kSection, QStringLiteral("SendF"), m_bExtendedPoll ? 1 : 0);
        WriteProfileString(kSection, QStringLiteral("FCommand"), m_strPollCommand);
        SyncToPeers(kSyncPollCommand, m_strPollCommand, m_bExtendedPoll ? 1 : 0);
    });
    connect(m_curveList, &QListWidget::itemSelectionChanged, this, [this]() {
        // The destructor stores the selection when this is set; the mark is not cleared again
        // during the page's life.
        m_bCurveSelectionChanged = true;
        ApplyCurveSelection();
    });
}

bool CMVGraphDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden grid keeps the size it had (or none) until the layout places it on showing:
    // columns shared out then would be a few pixels wide. The viewport is the grid's client
    // area, resized after the grid itself.
    if (m_pTable && watched == m_pTable->viewport() && event->type() == QEvent::Show && m_bTableStale) {
        // OnGetData sets this mark when a row arrives while the table is hidden. The columns are
        // set up once on showing, however many rows came in the meantime.
        m_bTableStale = false;
        m_pTable->SetupMeasurementColumns(m_pDevice);
    }
    if (m_pTable && watched == m_pTable->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Once the layout has settled (a scroll bar coming or going resizes the viewport
        // again), and once for a burst of resizes.
        if (resize->size().width() != resize->oldSize().width() && !m_bColumnsPending) {
            // Three width changes in one burst queue one call, since the mark stays set until that
            // call runs. The queued call is tied to this object, so Qt drops it if the page is
            // destroyed first.
            m_bColumnsPending = true;
            QMetaObject::invokeMethod(this, [this]() {
                m_bColumnsPending = false;
                m_pTable->SetupMeasurementColumns(m_pDevice);
            }, Qt::QueuedConnection);
        }
    }
    // Nothing is swallowed here: the viewport still gets its show and resize events unless the
    // base class decides otherwise.
    return CMVPage::eventFilter(watched, event);
}

void CMVGraphDlg::SyncToPeers(int code, const QString& text, int value)
{
    ChartPageParts::SyncToPeers(this, code, text, value);
}

// ---- Names and values ------------------------------------------------------------------------------

QString CMVGraphDlg::GetCurveName(int index) const
{
    // The index means the same curve here, in CurveValue, in the curve list and in the chart's
    // m_curves, so a new curve needs all of them and CurveCount changed together. With no device
    // the gas part is empty, and curve 5 is then named " (ADC)".
    auto gas = [this](uint32_t mask) { return m_pDevice ? m_pDevice->GetGasName(mask) : QString(); };
    switch (index) {
    case 0: return gas(8);
    case 1: return gas(1);
    case 2: return gas(2);
    case 3: return gas(4);
    case 4: return QStringLiteral("Temp");
    case 5: return gas(8) + QStringLiteral(" (ADC)");
    case 6: return gas(8) + QStringLiteral(" (mV)");
    case 7: return gas(1) + QStringLiteral(" (ADC)");
    case 8: return gas(1) + QStringLiteral(" (mV)");
    case 9: return gas(2) + QStringLiteral(" (ADC)");
    case 10: return gas(2) + QStringLiteral(" (mV)");
    case 11: return QStringLiteral("Battery(V)");
    case 12: return QStringLiteral("Pressure");
    case 13: return QStringLiteral("CPU Temp");
    default: return {};
    }
}

double CMVGraphDlg::CurveValue(int index, const SENSORS_DATA& sample, uint8_t coSensorType, int ch4UnitIndex)
{
    const auto& w = sample.wire;
    // The three converter counts are 16-bit values in the order O2, CO, H2S, at offsets 0, 2 and 4
    // of Adc; CsvRow uses the same offsets.
    const uint16_t adcO2 = w.u16(SENSORS_DATA::Adc);
    const uint16_t adcCo = w.u16(SENSORS_DATA::Adc + 2);
    const uint16_t adcH2s = w.u16(SENSORS_DATA::Adc + 4);
    switch (index) {
    // The wire carries tenths: a raw 209 is shown as 20.9.
    case 0: return w.u16(SENSORS_DATA::O2) / 10.0;
    // Sensor type 3 sends whole units and the other types tenths: a raw 250 means 250 for type 3
    // and 25.0 otherwise. CsvRow repeats this rule, and the two must stay alike.
    case 1: return w.u16(SENSORS_DATA::Co) / (coSensorType == 3 ? 1.0 : 10.0);
    case 2: return w.u16(SENSORS_DATA::H2s) / 10.0;
    case 3:
        // The unit index picks the field as well: index 0 reads the 16-bit value, any other the
        // 32-bit one. Both are in hundredths, so 250 gives 2.50.
        return (ch4UnitIndex != 0 ? double(w.u32(SENSORS_DATA::Ch4)) : double(w.u16(SENSORS_DATA::Ch4FirstUnit))) / 100.0;
    // Read as signed, because temperatures fall below zero: -550 gives -5.5.
    case 4: return w.i16(SENSORS_DATA::Temperature) / 100.0;
    case 5: return adcO2;
    case 6: return Millivolts(adcO2);
    case 7: return adcCo;
    case 8: return Millivolts(adcCo);
    case 9: return adcH2s;
    case 10: return Millivolts(adcH2s);
    case 11: return w.u16(SENSORS_DATA::Battery) / 100.0;
    case 12: return double(w.u32(SENSORS_DATA::Pressure));
    case 13: return double(w.i16(SENSORS_DATA::CpuTemperature));
    default: return 0.0;
    }
}

void CMVGraphDlg::SummaryTexts(const std::vector<CCurve>& curves, int samples, QString& averages, QString& lastValues)
{
    averages.clear();
    lastValues.clear();
    const QString gap = QStringLiteral("   ");
    for (size_t c = 0; c < curves.size(); ++c) {
        // The millivolt curves repeat the converter counts in another unit, and they and the CPU
        // temperature are left out to keep the line short enough to read.
        if (c == 6 || c == 8 || c == 10 || c == 13)
            continue;
        const std::vector<CURVE_POINT>& points = curves[c].m_Points;
        if (points.empty())
            continue;
        // The average covers the last five samples: with 12 samples and 12 points it starts at
        // index 7 and takes 7 to 11, with 3 samples it takes all three. The upper bound keeps at
        // least one point in the sum, so the division below cannot be by zero; the test for empty
        // points above keeps that bound from being negative.
        const size_t start = size_t(std::clamp(samples - 5, 0, int(points.size()) - 1));
        double sum = 0;
        for (size_t i = start; i < points.size(); ++i)
            sum += points[i].y;
        const QString name = curves[c].m_strName;
        // Both texts grow by the same entries, so testing one is enough to put the gap between
        // entries and not before the first.
        if (!averages.isEmpty()) {
            averages += gap;
            lastValues += gap;
        }
        averages += FormatString("%s=%.2f", qUtf8Printable(name), sum / double(points.size() - start));
        lastValues += FormatString("%s=%.2f", qUtf8Printable(name), points.back().y);
    }
}

// ---- View -----------------------------------------------------------------------------------------------

void CMVGraphDlg::ShowViewMode()
{
    // The radio button is the one record of the view mode. Showing the table here also raises the
    // event by which eventFilter brings stale columns up to date.
    const bool chart = m_chartRadio->isChecked();
    m_pGraph->setVisible(chart);
    m_curveList->setVisible(chart);
    m_pTable->setVisible(!chart);
}

void CMVGraphDlg::ApplyCurveSelection()
{
    ChartPageParts::ShowSelectedCurves(m_pGraph, m_curveList, 0);
}

void CMVGraphDlg::RefreshTexts()
{
    // Read from the start: the first values, the gases', matter most, and setText would leave
    // the view on the end of a text longer than the edit. The edit scrolls through the rest, and
    // its tool tip shows the whole text at once.
    for (auto [edit, text] : {std::pair{m_averagesEdit, &m_strAverages}, std::pair{m_lastEdit, &m_strLastValues}}) {
        // A sample with the same values leaves the edit as it is (laid out and painted once).
        if (edit->text() == *text && edit->cursorPosition() == 0)
            continue;
        edit->setText(*text);
        edit->setCursorPosition(0);
        SetPlainToolTip(edit, *text);
    }
}

void CMVGraphDlg::OnClear()
{
    // Clearing does not end a polling: the next sample finds no curves, AddSampleToCurves makes
    // them anew, and the table's rows count from 1 again. What is already in the file stays there.
    m_pGraph->m_curves.clear();
    m_pGraph->Recalc();
    {
        // The session shares the sample list, so it is emptied under the lock; the block ends the
        // lock before the table is set up.
        auto lock = m_pDevice->LockState();
        m_pDevice->State().samples.clear();
    }
    m_pTable->SetupMeasurementColumns(m_pDevice);
    m_strAverages.clear();
    m_strLastValues.clear();
    RefreshTexts();
}

void CMVGraphDlg::AddSampleToCurves()
{
    SENSORS_DATA sample;
    uint8_t coType = 0;
    {
        auto lock = m_pDevice->LockState();
        const DetectorState& state = m_pDevice->State();
        if (state.samples.isEmpty())
            return;
        // Sample and sensor type are copied together under one lock, so they belong to the same
        // state, and the chart work below runs without holding the session up.
        sample = state.samples.last();
        coType = SensorType(state, 1);
    }
    const int ch4Units = m_pDevice->GetUnitsIndex(4);
    // The curves are made with the first sample after a start or a clear, and so take the gas
    // names known at that moment; OnSensorStatus renames them if the types are read later.
    if (m_pGraph->m_curves.empty()) {
        for (int i = 0; i < CurveCount; ++i)
            m_pGraph->m_curves.push_back(ChartPageParts::MakeCurve(m_pGraph, i, GetCurveName(i)));
    }
    const double x = double(sample.time.GetTime());
    for (int i = 0; i < CurveCount && size_t(i) < m_pGraph->m_curves.size(); ++i)
        m_pGraph->m_curves[size_t(i)].m_Points.push_back(
            CURVE_POINT{x, CurveValue(i, sample, coType, ch4Units), CURVE_POINT_APPENDED});
    // Every reader polls at once, several samples come between two frames, and most pages
    // are hidden: the chart recalculates once when it is painted next (a hidden one when it
    // is shown), for all the samples that came meanwhile. A shown chart is painted at the
    // next repaint time, not at each sample.
    if (ChartPageParts::MarkSelectedCurvesForPaint(m_pGraph, m_curveList, 0) && m_pGraph->isVisible() &&
        !m_repaintTimer.isActive())
        m_repaintTimer.start(kRepaintMs, this);
}

// ---- Saving ------------------------------------------------------------------------------------------

void CMVGraphDlg::ChooseSaveFolder(bool forAll)
{
    QString folder;
    // Kept for the comparison below, which decides whether rows still waiting for the old file
    // have lost their place.
    const QString previousFolder = m_strSaveFolder;
    const bool chosen = AppBrowseForFolder(this, LoadStr(kFolderTitleString), m_strSaveFolder, folder);
    if (!ReaderThere())
        return;
    // A cancelled dialog means reading without a file, not giving up the read: the callers go on
    // in either case.
    m_bSaving = chosen;
    // Rows that could not be written wait for a file in the old folder. They are dropped, with a
    // line in the log, when saving ends or the folder changes; the same folder chosen again keeps
    // them.
    if (!m_bSaving || folder != previousFolder)
        DropUnwrittenRows();
    if (m_bSaving) {
        m_strSaveFolder = folder;
        WriteProfileString(kSection, QStringLiteral("SaveFolder"), m_strSaveFolder);
    }
    // The name shown here is provisional for a new polling: its start time is part of the name,
    // and StartPolling fills the field again once it has set that time.
    m_pathEdit->setText(m_bSaving ? FilePath() : QString());
    m_bExtendedPoll = m_extendedBox->isChecked();
    MV_SYNC_DATA data;
    data.text = m_strSaveFolder;
    data.value = m_bSaving ? 1 : 0;
    if (forAll) {
        SyncToPeers(kSyncSaveFolder, data.text, data.value);
        // The terminal page needs the folder when the optical sensor's command is polled too. For
        // all readers it goes out as a sync code; for one reader, below, it is handed straight to
        // the terminal page of the same session.
        if (m_bExtendedPoll)
            SyncToPeers(kSyncTerminalFolder, data.text, data.value);
    } else if (m_bExtendedPoll && m_pMainDlg) {
        if (CMirvaneBaseDlg* terminal = m_pMainDlg->FindPage(m_pDevice, QStringLiteral("CMVMipexDlg")))
            terminal->OnSyncSetting(kSyncTerminalFolder, &data);
    }
}

QString CMVGraphDlg::BuildFileName() const
{
    QStringList gases;
    // The names of the checked sensors become part of the file name: serial 1234 with O2 and CO
    // checked begins "1234_O2;CO_" before RemoveFileNameChars has run. A change of the boxes
    // therefore changes the path as well.
    for (int i = 0; i < 4; ++i) {
        if (m_sensorBoxes[i]->isChecked())
            gases.append(m_pDevice->GetGasName(kBoxMasks[i]));
    }
    // The time is the start of the run and not of the sample, which is what keeps the samples of
    // one run in one file.
    QString name = FormatString("%u_%s_%s.csv", unsigned(m_pDevice->GetSerialNumber()),
                                qUtf8Printable(gases.join(QLatin1Char(';'))),
                                qUtf8Printable(m_pollStart.Format(QStringLiteral("%d.%m.%y_%H-%M"))));
    RemoveFileNameChars(name);
    return name;
}

QString CMVGraphDlg::FilePath() const
{
    return m_strSaveFolder + QLatin1Char('/') + BuildFileName();
}

QString CMVGraphDlg::CsvHeader(const QString& h2s, const QString& co, const QString& o2, const QString& ch4)
{
    // These 27 names after "Time" stand in the same order as the fields CsvRow writes. A column
    // added, moved or removed in one of the two must be changed in the other, or values end up
    // under the wrong heading.
    const QStringList names = {
        h2s + QStringLiteral("- ADC"), h2s + QStringLiteral(" - mV"), h2s, h2s + QStringLiteral(" - Unit"),
        h2s + QStringLiteral(" - AlarmState"), h2s + QStringLiteral(" - CoeffppmToMg"),
        co + QStringLiteral("-ADC"), co + QStringLiteral("-mV"), co, co + QStringLiteral("-Unit"),
        co + QStringLiteral("-AlarmState"), co + QStringLiteral("-CoeffppmtoMg"),
        o2 + QStringLiteral("-ADC"), o2 + QStringLiteral("-mV"), o2, o2 + QStringLiteral("-Unit"),
        o2 + QStringLiteral("-AlarmState"), o2 + QStringLiteral("-EChemFlag"),
        ch4, ch4 + QStringLiteral("-Unit"), ch4 + QStringLiteral("-AlarmState"), ch4 + QStringLiteral("-CoeffppmToMg"),
        ch4 + QStringLiteral("-F"), QStringLiteral("Battery (V)"), QStringLiteral("Pressure"), QStringLiteral("CPU Temp"),
        QStringLiteral("Temp °C")};
    QString line = QStringLiteral("Time");
    for (const QString& name : names)
        line += QLatin1Char(';') + name;
    return line + QStringLiteral("\r\n");
}

QString CMVGraphDlg::CsvRow(const DetectorState& state, const SENSORS_DATA& sample) const
{
    const auto& w = sample.wire;
    const auto& s = state.settings;
    // Adds two fields for the channel the mask selects, its unit and its alarm state, each with
    // the separator in front.
    auto channel = [&](uint32_t mask) {
        return QLatin1Char(';') + DeviceNames::GetUnitsText(state, mask) + QLatin1Char(';') +
               DeviceNames::GetAlarmStateText(state, mask, sample);
    };
    // Adds two fields, the count and its millivolts: a count of 1638 gives ";1638;1000".
    auto adc = [&](size_t offset) {
        const uint16_t count = w.u16(offset);
        return FormatString(";%u;%.0f", unsigned(count), Millivolts(count));
    };
    // The terminal's answer may hold line breaks, and one of them would split the row in two. Its
    // semicolons were already taken out in OnCommandDone when the answer arrived.
    QString answer = sample.text;
    answer.remove(QLatin1Char('\n'));
    answer.remove(QLatin1Char('\r'));
    QString row = sample.time.FormatYmdHms();
    // The gases come in the header's order, H2S, CO, O2, CH4, which is not the order of their
    // curves or of the sensor boxes.
    row += adc(SENSORS_DATA::Adc + 4);
    row += FormatString(";%.2f", w.u16(SENSORS_DATA::H2s) / 10.0) + channel(2);
    row += FormatString(";%u", unsigned(s.u16(DEVICE_SETTINGS::CoefH2SppmToMg)));
    row += adc(SENSORS_DATA::Adc + 2);
    row += FormatString(";%.2f", w.u16(SENSORS_DATA::Co) / (SensorType(state, 1) == 3 ? 1.0 : 10.0)) + channel(1);
    row += FormatString(";%u", unsigned(s.u16(DEVICE_SETTINGS::CoefCOppmToMg)));
    row += adc(SENSORS_DATA::Adc);
    row += FormatString(";%.2f", w.u16(SENSORS_DATA::O2) / 10.0) + channel(8);
    row += FormatString(";%u", unsigned(s.u8(DEVICE_SETTINGS::O2Chem)));
    row += FormatString(";%.2f", w.u32(SENSORS_DATA::Ch4) / 100.0) + channel(4);
    // The settings block's third ppm-to-mg factor; CoefVolToLEL converts volume fractions.
    row += FormatString(";%u", unsigned(s.u16(DEVICE_SETTINGS::CoefCHEMppmToMg)));
    row += QLatin1Char(';') + answer;
    row += FormatString(";%.2f", w.u16(SENSORS_DATA::Battery) / 100.0);
    row += FormatString(";%.0f", double(w.u32(SENSORS_DATA::Pressure)));
    row += FormatString(";%.0f", double(w.i16(SENSORS_DATA::CpuTemperature)));
    // One decimal from hundredths: 2536 is written as 25.4.
    row += FormatString(";%.1f", w.i16(SENSORS_DATA::Temperature) / 100.0);
    return row + QStringLiteral("\r\n");
}

bool CMVGraphDlg::WriteCsv(const QString& path)
{
    QString row;
    {
        // The row is built while the state is locked, because CsvRow reads it by reference. The
        // file is written after the lock has been released, so a slow disk does not hold up the
        // session.
        auto lock = m_pDevice->LockState();
        const DetectorState& state = m_pDevice->State();
        if (state.samples.isEmpty())
            return false;
        row = CsvRow(state, state.samples.last());
    }
    const uint32_t serial = m_pDevice->GetSerialNumber();
    // Waiting rows belong to one path and one detector. Written into another file they would pass
    // as that run's samples, so a change of either drops them before the new row joins.
    if (m_unwrittenRows.KeptRows() != 0 && (m_unwrittenRows.KeptPath() != path || m_nUnwrittenSerial != serial))
        DropUnwrittenRows();
    // The append has three outcomes but the lambda can return two; damage is carried out of it
    // through this variable.
    bool damaged = false;
    const bool written = m_unwrittenRows.Write(path, row, [&](const QString& rows) {
        const QByteArray header = EncodeCp1251(CsvHeader(m_pDevice->GetGasName(2), m_pDevice->GetGasName(1),
                                                         m_pDevice->GetGasName(8), m_pDevice->GetGasName(4)));
        const AppendOutcome outcome = AppendToFile(path, header, EncodeCp1251(rows));
        damaged = outcome == AppendOutcome::Damaged;
        return outcome == AppendOutcome::Appended;
    });
    // A damaged append and a plain failure are treated differently: after a failure the rows stay
    // for the next attempt and the serial number they belong to is remembered.
    if (damaged)
        DropUnwrittenRows();   // part of them is in the file: written again they would be there twice
    else if (!written)
        m_nUnwrittenSerial = serial;
    else if (m_unwrittenRows.LostRows() != 0)
        DropUnwrittenRows();   // rows pushed out by the bound while the file was away
    return written;
}

void CMVGraphDlg::DropUnwrittenRows()
{
    // Nothing is logged when no rows were lost, so callers can drop without asking first whether
    // any are waiting.
    const int lost = m_unwrittenRows.Discard();
    if (lost != 0 && m_pDevice)
        m_pDevice->AddLogLine(CsvRowKeeper::LostRowsText(lost), CNFC_Device::LogWarning);
}

// ---- Polling --------------------------------------------------------------------------------------------

bool CMVGraphDlg::IsPolling() const
{
    // A single read also sets the session's polling flag, hence the test of m_bSingleRead. A
    // requested stop already counts as not polling: StopPending covers the time until the stop
    // takes effect.
    return m_pDevice && !m_bSingleRead && m_pDevice->Procedures().polling.load() != 0 &&
           m_pDevice->Procedures().pollingStopRequest.load() == 0;
}

bool CMVGraphDlg::StopPending() const
{
    // Differs from IsPolling in the stop flag alone: with polling 1 and a stop request of 1 the
    // running command has still to finish.
    return m_pDevice && !m_bSingleRead && m_pDevice->Procedures().polling.load() != 0 &&
           m_pDevice->Procedures().pollingStopRequest.load() != 0;
}

bool CMVGraphDlg::PollCommandRefused(bool tell)
{
    // The return value is true for a command that must not be sent. With the box clear no terminal
    // command is sent, so its text is not examined.
    if (!m_extendedBox->isChecked())
        return false;
    const QString refusal = CNFC_Device::TerminalTextRefusal(m_commandEdit->text().trimmed());
    if (refusal.isEmpty())
        return false;
    // The buttons ask with a message, because the user stands before this page. StartPolling and
    // ReadOnce can also be called for a peer, where the refusal goes into that reader's log and
    // raises no box.
    if (tell)
        AppMessageBox(this, refusal, MB_OK | MB_ICONWARNING);
    else if (m_pDevice)
        m_pDevice->AddLogLine(refusal, CNFC_Device::LogError);
    return true;
}

bool CMVGraphDlg::StartPolling()
{
    if (!m_pDevice)
        return false;
    // A stop still waiting for its command gives way to the new polling.
    if (StopPending())
        EndPollingHere();
    // A session that is polling already counts as success, and the running samples, file and start
    // time are left as they are. True thus means that polling is on, not that it began here.
    if (m_pDevice->Procedures().polling.load() != 0)
        return true;
    if (PollCommandRefused(false))
        return false;
    // The controls are read at the start because typing into the command edit does not update the
    // member by itself.
    m_strPeriod = m_periodEdit->text();
    m_bExtendedPoll = m_extendedBox->isChecked();
    m_strPollCommand = m_commandEdit->text();
    m_strPendingAnswer.clear();
    DropUnwrittenRows();   // their file was the last polling's
    SetSingleRead(false);
    m_pGraph->m_curves.clear();
    m_pGraph->Recalc();
    // Set before FilePath is called below, as the start time is part of the file's name.
    m_pollStart = CDateTime::Now();
    // The page's own mark of a run. It stays set when the session clears its polling flag by
    // itself, and so lets OnGetData and EndPollingForFault see that a run was cut off.
    m_bRunOn = true;
    m_strRunFile.clear();
    {
        auto lock = m_pDevice->LockState();
        DetectorState& state = m_pDevice->State();
        state.samples.clear();
        state.terminalExchanges.clear();
        // OnCommandDone compares this text with the command polled, to tell this page's answers
        // from those to another terminal command.
        state.terminalText = m_strPollCommand;
    }
    // Both fields are set before the session starts: a stop request left from the last polling
    // would end the new one at its first answer.
    m_pDevice->Procedures().pollingStopRequest.store(0);
    m_pDevice->Procedures().pollWithTerminal.store(m_bExtendedPoll ? 1 : 0);
    m_pDevice->StartPolling(m_detector);
    m_pTable->SetupMeasurementColumns(m_pDevice);
    m_pathEdit->setText(m_bSaving ? FilePath() : QString());
    m_csvRule.Restart();
    m_pollButton->setText(LoadStr(kStopString));
    m_strAverages.clear();
    m_strLastValues.clear();
    RefreshTexts();
    // A typed period is stored when it is first used; one that is never used is stored by the
    // destructor.
    if (m_bPeriodChanged) {
        WriteProfileString(kSection, QStringLiteral("GraphPollTime"), m_strPeriod);
        m_bPeriodChanged = false;
    }
    return true;
}

void CMVGraphDlg::StopPolling()
{
    if (!IsPolling())
        return;
    // An idle session can be ended at once. While a command runs the stop is left as a request,
    // which OnCommandDone carries out when that command is finished.
    if (!m_pDevice->IsBusy())
        EndPollingHere();
    else
        m_pDevice->Procedures().pollingStopRequest.store(1);
    // In both cases no further poll may start, so the timer goes even if the stop itself has to
    // wait.
    m_pollTimer.stop();
}

void CMVGraphDlg::EndPollingHere()
{
    // The request is cleared along with the polling; left set, it would make the next finished
    // command end a polling that is already over.
    m_pDevice->Procedures().pollingStopRequest.store(0);
    m_pDevice->StopPolling();
    SetSingleRead(false);
    m_bRunOn = false;
    // With the start time emptied, the next run or single read takes a new one and thereby a file
    // name of its own.
    m_pollStart = CDateTime();
    m_pollButton->setText(LoadStr(kPollString));
    m_pollTimer.stop();
}

void CMVGraphDlg::EndPollingForFault(DetectorFault fault)
{
    // One end for each run: EndPollingHere clears the mark, so a second report of the same fault
    // adds neither a log line nor a line in the file.
    if (!m_pDevice || !m_bRunOn)
        return;
    const QString why = DetectorFaultText(fault);
    m_pDevice->AddLogLine(FillPlaceholders(LoadStr(kPollingEndedByFaultString), {why}), CNFC_Device::LogWarning);
    // StartPolling empties this path and OnGetData sets it when a row is due, so a polling that
    // had nothing to save does not get a file holding just the fault.
    if (!m_strRunFile.isEmpty()) {
        // The file's last line tells why its samples end; the next run has a file of its own.
        const QString line = CDateTime::Now().Format(QStringLiteral("%H:%M:%S")) + QLatin1Char(';') + why + QStringLiteral("\r\n");
        m_csvRule.Outcome(AppendToFile(m_strRunFile, QByteArray(), EncodeCp1251(line)) == AppendOutcome::Appended, m_pDevice,
                          m_strRunFile);
    }
    EndPollingHere();
}

void CMVGraphDlg::ReadOnce(bool askFolder)
{
    // The session has one polling flag for both kinds of reading, so a single read is not started
    // while a polling or another single read holds it.
    if (!m_pDevice || m_pDevice->Procedures().polling.load() != 0 || PollCommandRefused(false))
        return;
    if (askFolder) {
        ChooseSaveFolder(false);
        if (!ReaderThere())
            return;
    }
    // The three flags are copied under one lock and the commands posted after its release.
    bool typesRead, alarmsRead, settingsRead;
    {
        auto lock = m_pDevice->LockState();
        const DetectorState& state = m_pDevice->State();
        typesRead = SensorStatusRead(state);
        alarmsRead = state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
        settingsRead = state.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
    }
    // Set although nothing is polled repeatedly: OnGetData throws away a sample that arrives while
    // this flag is 0. It is given back there once the result has come.
    m_pDevice->Procedures().polling.store(1);
    m_bRunOn = true;
    SetSingleRead(true);
    // What is missing is asked for ahead of the poll, because scales, units, alarm states and the
    // file's name depend on it.
    if (!typesRead)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
    if (!alarmsRead)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetAlarms);
    if (!settingsRead)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
    // The start time is taken when there is none. The end of a single read leaves it in place, so
    // single reads made one after another go into the same file as long as the other parts of the
    // name stay the same.
    if (m_pollStart.IsNull())
        m_pollStart = CDateTime::Now();
    PollNow();
}

void CMVGraphDlg::SetSingleRead(bool on)
{
    m_bSingleRead = on;
    // "Опрос" pressed during a single read could only open the folder dialog: the session's
    // polling flag belongs to the read until its result arrives.
    m_pollButton->setEnabled(!on);
}

void CMVGraphDlg::PollNow()
{
    // Read from the controls at each poll: a changed box or command takes effect with the next
    // poll, without a restart.
    m_bExtendedPoll = m_extendedBox->isChecked();
    m_strPollCommand = m_commandEdit->text();
    m_pDevice->Poll(m_detector, m_bExtendedPoll, m_strPollCommand);
}

void CMVGraphDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_repaintTimer.timerId()) {
        // The timer repeats by nature, so it is stopped after one shot; the next sample starts it
        // again. An idle chart is not repainted.
        m_repaintTimer.stop();
        m_pGraph->update();
        return;
    }
    if (event->timerId() != m_pollTimer.timerId()) {
        CMVPage::timerEvent(event);
        return;
    }
    // Also one shot. ScheduleNextPoll starts it after an answer has been handled, so the period is
    // a pause between polls and a slow answer cannot make them overlap.
    m_pollTimer.stop();
    // A procedure started meanwhile (a calibration) ended the session's polling: end it here
    // too instead of sending into that procedure.
    if (m_pDevice->Procedures().polling.load() == 0 || m_pDevice->Procedures().pollingStopRequest.load() != 0) {
        EndPollingHere();
        return;
    }
    PollNow();
}

void CMVGraphDlg::ScheduleNextPoll()
{
    // The edit is read each time, so a new period counts from the next pause. Zero and negative
    // values both mean no pause, and the next poll goes out at once.
    const double period = std::max(0.0, TextToDouble(m_periodEdit->text()));
    if (period != 0) {
        // "5" gives 5000 ms. A period of 3000000 s would be 3000000000 ms, more than an int holds,
        // and is cut to INT_MAX before the conversion; 0.0004 s would become 0 ms and is raised to
        // 1.
        const double ms = std::min(period * 1000.0, double(INT_MAX));
        m_pollTimer.start(std::max(1, int(ms)), this);
        return;
    }
    PollNow();
}

// ---- Page interface -------------------------------------------------------------------------------------

void CMVGraphDlg::OnGetData(const CNFC_Command& command)
{
    // The order of the tests matters: a change of detector is dealt with before a stop or an ended
    // polling, so that the run gets its closing line, and no sample is stored until all three have
    // been passed.
    ProcedureFields& fields = m_pDevice->Procedures();
    // The run's detector went, or another lies there: its run ends here, and what the poll
    // read (of another detector) joins nothing. The session may have ended its polling itself.
    if (m_bRunOn && (command.fault != DetectorFault::None || !command.detector.IsSame(m_detector))) {
        // A command without a fault of its own can still come from another detector; it is then
        // reported as OtherDetector.
        EndPollingForFault(command.fault != DetectorFault::None ? command.fault : DetectorFault::OtherDetector);
        return;
    }
    // The answer that was on its way when the stop was asked for is dropped, not added as a last
    // sample.
    if (fields.pollingStopRequest.load() != 0) {
        EndPollingHere();
        return;
    }
    if (fields.polling.load() == 0) {
        m_bRunOn = false;   // the session's polling was ended meanwhile (a procedure started)
        return;
    }
    // A failed read adds no sample, but the code below still schedules the next poll, so one lost
    // answer does not end a polling.
    if (command.result == 1) {
        int samples = 0;
        {
            auto lock = m_pDevice->LockState();
            DetectorState& state = m_pDevice->State();
            // The session's latest sample is copied and completed with the terminal's answer,
            // which came with an earlier command of the same poll.
            SENSORS_DATA sample = state.latestSample;
            sample.text = m_strPendingAnswer;
            state.samples.append(sample);
            samples = int(state.samples.size());
        }
        // Emptied so that an answer goes with one sample; if the next terminal command fails, its
        // sample has an empty field and not the old text.
        m_strPendingAnswer.clear();
        // Every reader polls at once and shows at most one table: a hidden one takes the new
        // row only, and sets its columns up again when it is shown; a shown one sets its
        // columns up only when their captions changed (a sensor type read meanwhile).
        if (m_pTable->isVisible() && m_pTable->MeasurementColumnsCurrent(m_pDevice)) {
            m_pTable->AppendRows(samples);
        } else if (m_pTable->isVisible()) {
            m_pTable->SetupMeasurementColumns(m_pDevice);
        } else {
            m_pTable->SetRowCount(samples, FALSE);
            m_bTableStale = true;
        }
        AddSampleToCurves();
        // Called after the curves have got their new point, since both texts are worked out from
        // the curves and not from the sample.
        SummaryTexts(m_pGraph->m_curves, samples, m_strAverages, m_strLastValues);
        RefreshTexts();
        if (m_bSaving) {
            bool typesRead;
            {
                auto lock = m_pDevice->LockState();
                typesRead = SensorStatusRead(m_pDevice->State());
            }
            // Without the sensor types the CO scale and the gases in the file's name would be
            // guesses. The row is left out and the types are asked for again; the sample remains
            // in the chart and the table.
            if (!typesRead) {
                m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
            } else {
                const QString path = FilePath();
                // Remembered for EndPollingForFault: by then the name might come out differently,
                // and the closing line belongs in the file that holds the samples.
                m_strRunFile = path;
                m_csvRule.Outcome(WriteCsv(path), m_pDevice, path);
            }
        }
    }
    // Read a second time, because the session may have ended its polling while the sample was
    // being shown and saved.
    if (fields.polling.load() == 0)
        return;
    // A single read ends here whether it succeeded or not. The page set the session's flag itself
    // in ReadOnce and gives it back itself.
    if (m_bSingleRead) {
        SetSingleRead(false);
        m_bRunOn = false;
        fields.polling.store(0);
        return;
    }
    ScheduleNextPoll();
}

void CMVGraphDlg::OnSensorStatus()
{
    // The types are copied first, so that no lock is held while the boxes and names are changed.
    uint8_t types[4];
    {
        auto lock = m_pDevice->LockState();
        for (int i = 0; i < 4; ++i)
            types[i] = SensorType(m_pDevice->State(), i);
    }
    for (int i = 0; i < 4; ++i) {
        // Type 0 means no sensor in that slot. The boxes follow the detector, and through
        // BuildFileName they change the file's name too.
        m_sensorBoxes[i]->setChecked(types[i] != 0);
        m_sensorBoxes[i]->setText(m_pDevice->GetGasName(kBoxMasks[i]));
    }
    // Curves 4, 11, 12 and 13 are missing from the list because their names do not contain a gas.
    for (int curve : kRenamedCurves)
        ChartPageParts::RenameCurve(m_pGraph, m_curveList, curve, GetCurveName(curve));
    m_pGraph->Redraw();
}

BOOL CMVGraphDlg::OnCommandDone(CNFC_Command* command)
{
    if (!command || !m_pDevice)
        return TRUE;
    // A stop asked while a command ran ends when that command has finished, whatever it was:
    // the stop took the poll timer away, so no GetData of this polling may come to end it.
    if (command->code != NfcCmd::GetData && m_pDevice->Procedures().pollingStopRequest.load() != 0)
        EndPollingHere();
    switch (command->code) {
    case NfcCmd::SendMIPEXCommand: {
        if (command->result != 1)
            break;
        // An empty command is taken as "F" for the comparison with the session's text below.
        const QString sent = m_strPollCommand.isEmpty() ? QStringLiteral("F") : m_strPollCommand;
        if (m_pDevice->Procedures().polling.load() == 0)
            break;
        auto lock = m_pDevice->LockState();
        const DetectorState& state = m_pDevice->State();
        // The terminal page can send commands of its own. An answer is kept for the sample when
        // the session's text is the one polled here, and it waits in m_strPendingAnswer for the
        // GetData that follows.
        if (state.terminalText == sent) {
            m_strPendingAnswer = AnswerDecoders::DecodeTerminalAnswer(command->answer, state);
            m_strPendingAnswer.remove(QLatin1Char(';'));   // one field of the file
        }
        break;
    }
    case NfcCmd::GetSensStatus:
        if (command->result == 1)
            OnSensorStatus();
        break;
    case NfcCmd::GetDeviceInfo:
        // Another detector laid on the reader: the kept rows were the other one's.
        if (command->result == 1 && m_unwrittenRows.KeptRows() != 0 &&
            m_pDevice->GetSerialNumber() != m_nUnwrittenSerial)
            DropUnwrittenRows();
        break;
    case NfcCmd::GetData:
        OnGetData(*command);
        break;
    default:
        break;
    }
    return TRUE;
}

BOOL CMVGraphDlg::OnOperationStart(int kind)
{
    // The base class would disable the page for an operation. During polling it must stay usable,
    // or the stop button could not be pressed.
    if (kind == GOP_POLLING)
        return TRUE;
    return CMVPage::OnOperationStart(kind);
}

BOOL CMVGraphDlg::OnOperationEnd(int kind)
{
    if (kind == GOP_POLLING) {
        // When the session ended it because its detector went or changed, the end said so
        // first (OnDetectorFault): the run has its mark already.
        // The polling start failed, or the session ended it: polling is over.
        m_bRunOn = false;
        // The session's side is over already, so the page puts its own controls and start time
        // back and does not call StopPolling on the device.
        m_pollButton->setText(LoadStr(kPollString));
        m_pollTimer.stop();
        m_pollStart = CDateTime();
        return TRUE;
    }
    // Undoes the disabling done by the base class when an operation other than polling began.
    SetEnabledPassingHidden(this, true);
    return TRUE;
}

void CMVGraphDlg::OnSyncSetting(int code, void* data)
{
    // The pointer must lead to an MV_SYNC_DATA. Null is accepted for codes that carry nothing,
    // such as kSyncReadOnce; the branches that need the data return without it.
    const auto* sync = static_cast<const MV_SYNC_DATA*>(data);
    switch (code) {
    case kSyncViewMode:
        if (!sync)
            return;
        (sync->value == 1282 ? m_tableRadio : m_chartRadio)->setChecked(true);
        ShowViewMode();
        break;
    case kSyncPeriod:
        if (!sync)
            return;
        // Setting the text by code does not raise textEdited, so the period is neither sent on nor
        // marked as changed; the page it was typed into stores it.
        m_strPeriod = sync->text;
        m_periodEdit->setText(m_strPeriod);
        break;
    case kSyncReadOnce:
        // Its reads would go into the exchanges of the reader's own procedure (a bootloader's
        // during an update): this reader is left out, and its log pane says so.
        if (m_pDevice->IsBusyWithProcedure()) {
            m_pDevice->AddLogLine(LoadStr(kReadForAllLeftOutString), CNFC_Device::LogWarning);
            break;
        }
        // Sent after the folder of the read for all (code 3): no question of its own.
        ReadOnce(false);
        break;
    case kSyncSaveFolder:
        if (!sync)
            return;
        // Compared before the member is overwritten, by the same rule as in ChooseSaveFolder: rows
        // waiting for the old folder's file do not move to the new one.
        if (sync->value == 0 || sync->text != m_strSaveFolder)
            DropUnwrittenRows();
        // The profile is not written here, as the page that asked for the folder has done it.
        m_bSaving = sync->value != 0;
        m_strSaveFolder = sync->text;
        m_pathEdit->setText(m_bSaving ? FilePath() : QString());
        break;
    case kSyncPollCommand:
        if (!sync)
            return;
        m_bExtendedPoll = sync->value != 0;
        m_strPollCommand = sync->text;
        // Qt raises clicked for the user's clicks and not for setChecked, so the setting does not
        // travel back to the page it came from.
        m_extendedBox->setChecked(m_bExtendedPoll);
        m_commandEdit->setText(m_strPollCommand);
        break;
    default:
        break;
    }
}

void CMVGraphDlg::OnActivatePage()
{
    ChartPageParts::ReadSensorStatusOnce(m_pDevice, m_detector);
}
