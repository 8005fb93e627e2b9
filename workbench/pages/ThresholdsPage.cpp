/*
 * Shows and sets a detector's alarm thresholds, measuring ranges, units and related settings, and
 * starts calibration, calibration reset and alarm tests. BuildControls makes the controls, which
 * the other methods find by id through Item(). Activation posts reads for the blocks the session
 * lacks, and OnCommandDone turns each answer into shown values. The setters go the other way: they
 * check the input, store it in the session under LockState, then send it to one detector or start
 * a group operation. Raw values are the shown ones times the channel's scale. Several channel
 * orders are in use, so the index of one table must not be used in another.
 */
#include "workbench/pages/ThresholdsPage.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/MainAppTemplate.h"
#include "framework/core/Profile.h"
#include "framework/core/TextUtils.h"
#include "framework/ui/ComboBoxAdaptor.h"
#include "framework/ui/ControlHelpers.h"
#include "framework/ui/GridPlacement.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "framework/ui/WindowDisable.h"
#include "link/CommandCatalogue.h"
#include "link/DeviceNames.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/LanguageIds.h"
#include "workbench/base/TypedValue.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace {

// Profile sections: the first keeps the ticked calibration channels and the reference values, the
// second the wait time, the third the offset and amplitude limits.
const QString kAlarmsDlgSection = QStringLiteral("MVAlarmsDlg");
const QString kAlarmsSection = QStringLiteral("MVAlarms");
const QString kCalibrationSection = QStringLiteral("Calibration");

// Calibration lists, channel order O2, CO, H2S, CH4.
constexpr uint32_t kCalMask[4] = {8, 1, 2, 4};
// The five id lists below share the index of kCalMask. Index 2 is H2S: zero box 1033, span box
// 1039, reference edit 1238, its unit 1334 and reset box 1236.
constexpr int kZeroBox[4] = {1031, 1032, 1033, 1034};
constexpr int kSpanBox[4] = {1037, 1038, 1039, 1040};
constexpr int kRefEdit[4] = {1237, 1067, 1238, 1069};
constexpr int kRefUnit[4] = {1332, 1333, 1334, 1335};
constexpr int kResetBox[4] = {1233, 1234, 1235, 1236};

// Control-group order CO, H2S, CH4, O2 (bit n is the channel of mask 1 << n).
constexpr uint32_t kGroupMask[4] = {1, 2, 4, 8};
// The index in these four lists is also the channel's bit in the settings bytes, so reordering
// them would change what is sent. Index 3 is O2: box 1244 stands for bit 3.
constexpr int kFraction[4] = {1245, 1246, 1247, 1244};
constexpr int kAutoZero[4] = {1252, 1253, 1254, 1251};
constexpr int kUnitsCombo[4] = {1223, 1224, 1225, 1222};
constexpr int kUnitsLabel[4] = {1329, 1330, 1331, 1328};
// The whole fractional-part and automatic-zero groups: boxes, "Задать", "Задать для всех", "Получить".
constexpr int kFractionControls[7] = {1245, 1246, 1247, 1244, 1248, 1250, 1249};
constexpr int kAutoZeroControls[7] = {1252, 1253, 1254, 1251, 1255, 1257, 1256};
// The "Отмена" buttons of zero calibration, span calibration and reset, in that order. They stay
// disabled except while a procedure of theirs runs.
constexpr int kCancelButtons[3] = {1230, 1232, 1243};

// Range rows, order CH4, CO, H2S, O2 (also the range records 0 to 3).
struct RangeRow {
    // One channel's row of control ids. "from" and "to" are the two bounds the user edits;
    // "minimum" and "maximum" are read-only edits that show what the bounds can be.
    uint32_t mask;
    int label, dotsBefore, minimum, from, dots, to, dotsAfter, maximum;
};
constexpr RangeRow kRanges[4] = {
    {4, 1354, 1065, 1196, 1197, 1353, 1198, 1349, 1199},
    {1, 1355, 1346, 1200, 1201, 1083, 1202, 1350, 1203},
    {2, 1356, 1347, 1204, 1205, 1085, 1206, 1351, 1207},
    {8, 1357, 1348, 1208, 1209, 1087, 1210, 1352, 1211},
};

// The threshold records of the GAS_LIMITS rows (CH4, O2, CO, H2S) and each row's range record.
constexpr int kThresholdRecord[4] = {DEVICE_COEFFICIENTS::ThresholdsCh4, DEVICE_COEFFICIENTS::ThresholdsO2,
                                     DEVICE_COEFFICIENTS::ThresholdsCo, DEVICE_COEFFICIENTS::ThresholdsH2s};

// Takes a single channel bit. A value other than 4, 1 or 2 is taken as O2, so a combined mask must
// not be passed.
int RangeRecordOf(uint32_t mask)
{
    switch (mask) {
    case 4: return DEVICE_COEFFICIENTS::RangeCh4;
    case 1: return DEVICE_COEFFICIENTS::RangeCo;
    case 2: return DEVICE_COEFFICIENTS::RangeH2s;
    default: return DEVICE_COEFFICIENTS::RangeO2;
    }
}

// The sensor-type byte's place (order O2, CO, H2S, CH4).
size_t TypeIndexOf(uint32_t mask)
{
    // Takes a single channel bit; what is not 8, 1 or 2 counts as CH4. The result is also the
    // index into the calibration lists, which UpdateSensorControls relies on.
    switch (mask) {
    case 8: return 0;
    case 1: return 1;
    case 2: return 2;
    default: return 3;
    }
}

// Raw to shown value: 1950 at scale 100 gives 19.5. The scale must not be 0. ScaledTypedValue is
// used for the way back.
QString ShownValue(uint16_t raw, float scale)
{
    return NumberToText(double(float(raw) / scale), -1, -1);
}

// The greatest shown value a uint16 range bound holds at this scale (655.35 for CH4 at 100).
double RangeMaximum(double scale)
{
    return 65535.0 / scale;
}

// Threshold 1 and threshold 2 as shown texts, not raw values, in the order of the GAS_LIMITS rows:
// CH4, O2, CO, H2S.
const char* const kDefaultThresholds[4][2] = {{"10", "20"}, {"19.5", "23.5"}, {"20", "40"}, {"10", "20"}};

}  // namespace

CMVAlarmsDlg::CMVAlarmsDlg() : CMVPage("CMVAlarmsDlg", 902, 148)
{
    // 25 seconds apply until a calibration start has stored another wait time in the profile.
    m_waitTime = unsigned(GetProfileInt(kAlarmsSection, QStringLiteral("CalibrationWaitTime"), 25));
    // Digits, "." and "," only, as the key filter lets through; an empty text is fine.
    m_numericText = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), this);
    // The event types eventFilter acts on. A case added there needs its type in this list as well.
    FilterEventsBelow({QEvent::Polish, QEvent::Show, QEvent::FocusIn, QEvent::KeyPress, QEvent::InputMethod, QEvent::DragEnter});
}

CMVAlarmsDlg::~CMVAlarmsDlg() = default;

// Lets through the ASCII digits, the point and Backspace (0x08), and the comma if the caller
// allows it. A minus sign is refused, so negative numbers cannot be typed.
bool CMVAlarmsDlg::FilterNumericKey(QChar character, bool allowComma)
{
    const char16_t c = character.unicode();
    if (c == u'.' || c == 0x08 || (c >= u'0' && c <= u'9'))
        return true;
    return allowComma && c == u',';
}

// Runs for the same edit again and again, so it does nothing once a validator is set; that also
// keeps a validator the edit brought along. The one validator is shared by the edits and belongs
// to the page. Objects that are no QLineEdit, or lie outside the page, are passed over.
void CMVAlarmsDlg::GuardLineEdit(QObject* watched)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && !edit->validator() && isAncestorOf(edit))
        edit->setValidator(m_numericText);
}

bool CMVAlarmsDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // Every way text reaches an edit comes after one of these: the grids' in-place editors are
    // made at run time, so the page cannot give them the validator when it builds its controls.
    case QEvent::Polish:
    case QEvent::Show:
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
        GuardLineEdit(watched);
        break;
    default:
        break;
    }
    // Works beside the validator and covers the page's other widgets as well. The first character
    // decides: a printable one that FilterNumericKey refuses, a space included, is swallowed here.
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys without a character (arrows, Enter, Tab) pass; control characters too.
            if (!text.isEmpty() && text[0].isPrint() && !FilterNumericKey(text[0], true))
                return true;
        }
    }
    return CMVPage::eventFilter(watched, event);
}

QWidget* CMVAlarmsDlg::Item(int id) const
{
    // Callers cast the result and use it unchecked, so an id must belong to a control that
    // BuildControls has already made, and of the class the caller expects.
    return GetDlgItem(this, id);
}

// ---- Controls ------------------------------------------------------------------------------------

void CMVAlarmsDlg::BuildControls()
{
    // The controls come first and their initial contents last, because the contents are set
    // through Item(), which needs the controls in place.
    auto* grid = new QGridLayout(this);
    auto label = [this](int id, const QString& text) {
        auto* l = NewPlainLabel(text, this);
        AddTemplateControl(l, id);
        return l;
    };
    // The handler is copied into the connection, so it outlives this call. It may capture the page
    // and pointers to its controls, but not references to locals of BuildControls.
    auto button = [this](int id, const QString& text, std::function<void()> handler) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        connect(b, &QPushButton::clicked, this, [handler]() { handler(); });
        return b;
    };
    auto edit = [this](int id, bool readOnly = false) {
        auto* e = new QLineEdit(this);
        AddTemplateControl(e, id);
        e->setReadOnly(readOnly);
        return e;
    };
    auto box = [this](int id, const QString& text) {
        auto* b = new QCheckBox(text, this);
        AddTemplateControl(b, id);
        return b;
    };
    auto combo = [this](int id) {
        auto* c = new QComboBox(this);
        AddTemplateControl(c, id);
        return c;
    };

    // Groups are registered like the other controls, those without an id of their own too:
    // OnOperationStart has to find them to decide which may stay enabled.
    auto group = [this](const QString& title, int id = 0) {
        auto* g = new QGroupBox(title, this);
        AddTemplateControl(g, id);
        return g;
    };
    // Buttons side by side at the foot of a group.
    auto buttonRow = [](QGridLayout* layout, int row, int columns, std::initializer_list<QWidget*> buttons) {
        auto* line = new QHBoxLayout;
        for (QWidget* b : buttons)
            line->addWidget(b);
        line->addStretch(1);
        layout->addLayout(line, row, 0, 1, columns);
    };
    // Units, fractional part, automatic zero and the menu calibration values lie in the same
    // settings block, so their four "Получить" buttons share this one read.
    auto getSettings = [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings); };

    // Two columns: the tables and the per-channel settings on the left, vibration, the device
    // menu's values and calibration on the right; on a page too narrow for both, the right one
    // stands below the left. Every per-channel control has its cell from the start, so
    // controls that a read shows or hides never move the others.
    auto* placement = new CGridPlacement(this, grid);
    placement->Add(label(1016, QStringLiteral("100 LEL = 4,4% VOL CH4 (GOST R 52136-2003)    100 LEL = 1,7%  VOL C3H8 "
                                              "(GOST 30852.19-2002)")),
                   {0, 0, 1, 2}, {0, 0, 1, 1});
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    // Each item gets two places, the first for a wide page and the second for a narrow one. The
    // right column moves from row 1, column 1 to row 2, column 0, below the left one.
    placement->Add(left, {1, 0}, {1, 0});
    placement->Add(right, {1, 1}, {2, 0});
    placement->SetRowStretch(1, 1, 1);
    placement->SetRowStretch(2, 0, 1);

    // Thresholds.
    QGroupBox* thresholds = group(QStringLiteral("Пороги"));
    auto* thresholdsLayout = new QGridLayout(thresholds);
    m_thresholds = new CGridCtrl(this);
    AddTemplateControl(m_thresholds, 1217);
    m_thresholds->setMinimumHeight(110);
    thresholdsLayout->addWidget(m_thresholds, 0, 0);
    buttonRow(thresholdsLayout, 1, 1,
              {button(1221, QStringLiteral("Получить"), [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetAlarms); }),
               button(1219, QStringLiteral("Задать"), [this]() { OnSetThresholds(); }),
               button(1220, QStringLiteral("По умолчанию"), [this]() { OnDefaultThresholds(); })});
    left->addWidget(thresholds, 1);

    // Measuring ranges.
    QGroupBox* ranges = group(QStringLiteral("Диапазон измерения"));
    auto* rangesLayout = new QGridLayout(ranges);
    rangesLayout->addWidget(label(1344, QStringLiteral("Мин")), 0, 2);
    rangesLayout->addWidget(label(1345, QStringLiteral("Макс")), 0, 7);
    int row = 1;
    for (const RangeRow& r : kRanges) {
        // The cells fill columns 0 to 7, which puts the minimum in column 2 and the maximum in
        // column 7, under the headings added above. After the four rows "row" is 5, the line of
        // the buttons.
        int column = 0;
        rangesLayout->addWidget(label(r.label, QString()), row, column++);
        rangesLayout->addWidget(label(r.dotsBefore, QStringLiteral("...")), row, column++);
        rangesLayout->addWidget(edit(r.minimum, true), row, column++);
        rangesLayout->addWidget(edit(r.from), row, column++);
        rangesLayout->addWidget(label(r.dots, QStringLiteral("...")), row, column++);
        rangesLayout->addWidget(edit(r.to), row, column++);
        rangesLayout->addWidget(label(r.dotsAfter, QStringLiteral("...")), row, column++);
        rangesLayout->addWidget(edit(r.maximum, true), row++, column++);
    }
    buttonRow(rangesLayout, row, 8,
              {button(1213, QStringLiteral("Получить"), [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetGasRange); }),
               button(1212, QStringLiteral("Задать"), [this]() { OnSetRanges(false); }),
               button(1216, QStringLiteral("Задать всем"), [this]() { OnSetRanges(true); })});
    left->addWidget(ranges);

    // Units, fractional part, automatic zero: one group each, side by side, their buttons
    // stacked under the channels.
    auto* settings = new QHBoxLayout;
    left->addLayout(settings);
    auto channelGroup = [&](const QString& title) {
        QGroupBox* g = group(title);
        settings->addWidget(g);
        return new QGridLayout(g);
    };
    // The row passed in stays empty and takes the spare height; the buttons start one below it.
    // With row 5 three buttons land in rows 6, 7 and 8.
    auto stackButtons = [](QGridLayout* layout, int row, int columns, std::initializer_list<QWidget*> buttons) {
        layout->setRowStretch(row++, 1);
        for (QWidget* b : buttons)
            layout->addWidget(b, row++, 0, 1, columns);
    };
    {
        QGridLayout* layout = channelGroup(QStringLiteral("Единицы измерения"));
        for (int c = 0; c < 4; ++c) {
            layout->addWidget(label(kUnitsLabel[c], QString()), c, 0);
            layout->addWidget(combo(kUnitsCombo[c]), c, 1);
        }
        stackButtons(layout, 5, 2,
                     {button(1227, QStringLiteral("Получить"), getSettings),
                      button(1226, QStringLiteral("Задать"), [this]() { OnSetUnits(false); }),
                      button(1242, QStringLiteral("Задать для всех"), [this]() { OnSetUnits(true); })});
    }
    // A group of one check box per channel and its three buttons (ids: get, set, set for all).
    auto boxGroup = [&](const QString& title, const int (&boxes)[4], const std::array<int, 3>& ids,
                        const std::function<void(bool)>& set) {
        // The four boxes take rows 0 to 3 and the stretch row is 5, which leaves row 4 free for
        // one more control.
        QGridLayout* layout = channelGroup(title);
        for (int c = 0; c < 4; ++c)
            layout->addWidget(box(boxes[c], QString()), c, 0);
        stackButtons(layout, 5, 1,
                     {button(ids[0], QStringLiteral("Получить"), getSettings),
                      button(ids[1], QStringLiteral("Задать"), [set]() { set(false); }),
                      button(ids[2], QStringLiteral("Задать для всех"), [set]() { set(true); })});
        // Returned so that the caller can fill row 4; the automatic-zero group puts box 1258
        // there.
        return layout;
    };
    boxGroup(QStringLiteral("Отображение дробной части"), kFraction, {1249, 1248, 1250},
             [this](bool all) { OnSetDecimals(all); });
    boxGroup(QStringLiteral("Автоустановка нуля"), kAutoZero, {1256, 1255, 1257}, [this](bool all) { OnSetAutoZero(all); })
        ->addWidget(box(1258, QStringLiteral("Калиб. из меню")), 4, 0);

    // Vibration.
    QGroupBox* vibration = group(QStringLiteral("Интенсивность вибрации"));
    auto* vibrationLayout = new QHBoxLayout(vibration);
    QComboBox* vibro = combo(1218);
    // The item data is the intensity itself, 1 to 3, so the selected data can be sent as it is and
    // an answer can be selected by its value. 1 is preselected until a read answers.
    for (int i = 1; i <= 3; ++i)
        AddComboString(vibro, QString::number(i), i, i == 1);
    vibrationLayout->addWidget(vibro);
    vibrationLayout->addWidget(button(1214, QStringLiteral("Задать"), [this, vibro]() {
        {
            // The session's copy is changed before the command goes out and the lock is given back
            // before posting. The command carries the value as its single byte.
            auto lock = m_pDevice->LockState();
            m_pDevice->State().baseSettings.setU8(DEVICE_BASE_SETTINGS::VibroPower, uint8_t(GetComboSelectedData(vibro, true)));
        }
        m_pDevice->PostCommand(m_detector, NfcCmd::SetRegVibro, QByteArray(1, char(GetComboSelectedData(vibro, true))));
    }));
    // Old firmware is not asked for the vibration setting; OnActivatePage makes the same
    // exception. The lock covers just the reading of that flag.
    vibrationLayout->addWidget(button(1215, QStringLiteral("Получить"), [this]() {
        auto lock = m_pDevice->LockState();
        const bool old = m_pDevice->State().identity.oldFirmware;
        lock.unlock();
        if (!old)
            m_pDevice->PostCommand(m_detector, NfcCmd::GetRegVibro);
    }));
    vibrationLayout->addStretch(1);
    right->addWidget(vibration);

    // Calibration from the device menu.
    QGroupBox* menu = group(QStringLiteral("Калибровка из меню прибора"), 1381);
    auto* menuLayout = new QGridLayout(menu);
    m_gasValues = new CGridCtrl(this);
    AddTemplateControl(m_gasValues, 1259);
    m_gasValues->setMinimumHeight(110);
    menuLayout->addWidget(m_gasValues, 0, 0);
    buttonRow(menuLayout, 1, 1,
              {button(1260, QStringLiteral("Задать"), [this]() { OnSetMenuCalibration(); }),
               button(1261, QStringLiteral("Получить"), getSettings)});
    right->addWidget(menu, 1);

    // Calibration at zero, span calibration, reset: side by side, one row per channel.
    auto* calibration = new QHBoxLayout;
    right->addLayout(calibration);
    // Shared by the three "Отмена" buttons. The buttons are greyed only if a procedure is still
    // running and has taken the stop; otherwise their state is left as it is.
    auto stop = [this]() {
        if (m_pMainDlg)
            m_pMainDlg->StopOperation(m_pDevice, -1, FALSE);
        // A stop taken is the procedure's for good: it puts back what it changed and ends by
        // itself, and nothing more can be stopped until then. A stop declined (the question for
        // all readers answered "Нет") leaves "Отмена" as it was.
        if (m_pDevice && m_pDevice->IsProcedureRunning() && m_pDevice->IsStopTaken()) {
            for (int id : kCancelButtons)
                Item(id)->setEnabled(false);
        }
    };
    QGroupBox* zero = group(QStringLiteral("Калибровка при нуле"));
    auto* zeroLayout = new QGridLayout(zero);
    QGroupBox* span = group(QStringLiteral("Калибровка"));
    auto* spanLayout = new QGridLayout(span);
    QGroupBox* reset = group(QStringLiteral("Сброс калибровок"));
    auto* resetLayout = new QGridLayout(reset);
    for (int c = 0; c < 4; ++c) {
        zeroLayout->addWidget(box(kZeroBox[c], QString()), c, 0);
        spanLayout->addWidget(box(kSpanBox[c], QString()), c, 0);
        spanLayout->addWidget(edit(kRefEdit[c]), c, 1);
        // Starting texts: index 0 is O2 and index 3 is CH4, CO and H2S are in ppm. FillUnitsCombos
        // later replaces the O2 text with the first name of its units list.
        spanLayout->addWidget(label(kRefUnit[c], QString::fromLatin1(c == 0 ? "Vol%" : c == 3 ? "VOL" : "ppm")), c, 2);
        resetLayout->addWidget(box(kResetBox[c], QString()), c, 0);
    }
    stackButtons(zeroLayout, 4, 1,
                 {button(1229, QStringLiteral("Начать"), [this]() { StartZeroCalibration(false); }),
                  button(1239, QStringLiteral("Начать для всех"), [this]() { StartZeroCalibration(true); }),
                  button(1230, QStringLiteral("Отмена"), stop)});
    stackButtons(spanLayout, 4, 3,
                 {button(1231, QStringLiteral("Начать"), [this]() { StartSpanCalibration(false); }),
                  button(1240, QStringLiteral("Начать для всех"), [this]() { StartSpanCalibration(true); }),
                  button(1232, QStringLiteral("Отмена"), stop)});
    stackButtons(resetLayout, 4, 1,
                 {button(1228, QStringLiteral("Сбросить к заводским настройкам"), [this]() { StartCalibrationReset(false); }),
                  button(1241, QStringLiteral("Для всех"), [this]() { StartCalibrationReset(true); }),
                  button(1243, QStringLiteral("Отмена"), stop)});
    calibration->addWidget(zero);
    calibration->addWidget(span, 1);
    calibration->addWidget(reset);
    for (int id : kCancelButtons)
        Item(id)->setEnabled(false);
    auto* wait = new QHBoxLayout;
    wait->addWidget(label(0, QStringLiteral("Время ожидания при калибровке, с")));
    wait->addWidget(edit(1276));
    wait->addStretch(1);
    right->addLayout(wait);

    // Initial contents.
    if ((CurrentLanguageId() & 0x3FF) != 25)
        Item(1016)->hide();
    // The references typed for the last span calibration, kept under CalRef0 to CalRef3 in
    // calibration order. They are texts and are checked when a calibration starts, not here.
    for (int c = 0; c < 4; ++c)
        static_cast<QLineEdit*>(Item(kRefEdit[c]))
            ->setText(GetProfileString(kAlarmsDlgSection, QStringLiteral("CalRef%1").arg(c), QString()));
    // Fills the lists with their first unit selected. The detector's real choice is selected when
    // the settings or the sensor status have been read.
    for (int c = 0; c < 4; ++c) {
        RM_STRINGLIST list;
        m_pDevice->FillUnitsList(kGroupMask[c], list);
        FillComboBox(list, static_cast<QComboBox*>(Item(kUnitsCombo[c])), 0, true);
    }
    // One number holds both selections: bits 0 to 3 are the zero boxes, bits 4 to 7 the span
    // boxes. 33 is bits 0 and 5, so zero for O2 and span for CO. The reset boxes are not kept in
    // the profile.
    const int selection = GetProfileInt(kAlarmsDlgSection, QStringLiteral("CalSel"), 0);
    for (int c = 0; c < 4; ++c) {
        m_zero[c] = (selection >> c) & 1;
        m_span[c] = (selection >> (c + 4)) & 1;
        static_cast<QCheckBox*>(Item(kZeroBox[c]))->setChecked(m_zero[c] != 0);
        static_cast<QCheckBox*>(Item(kSpanBox[c]))->setChecked(m_span[c] != 0);
        static_cast<QCheckBox*>(Item(kResetBox[c]))->setChecked(m_reset[c] != 0);
    }
    static_cast<QLineEdit*>(Item(1276))->setText(UIntToText(m_waitTime));
    m_thresholds->SetupThresholdColumns(m_pDevice);
    m_gasValues->SetupGasValueColumns(m_pDevice);
    for (const RangeRow& r : kRanges)
        static_cast<QLineEdit*>(Item(r.minimum))->setText(UIntToText(0));
    ShowRangeMaxima();
}

// ---- Session state helpers ---------------------------------------------------------------------------

uint8_t CMVAlarmsDlg::SensorType(uint32_t mask) const
{
    // The type byte as last read into the session. Takes the lock itself, so code that already
    // holds it, such as OnSetThresholds, reads the byte from the state directly.
    auto lock = m_pDevice->LockState();
    return m_pDevice->State().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + TypeIndexOf(mask));
}

bool CMVAlarmsDlg::ShowsChannel(uint32_t mask) const
{
    // Type 0 hides a channel from an ordinary user. Manufacturer mode shows the four channels
    // whatever their type.
    return m_pDevice->GetManufacturerMode() || SensorType(mask) != 0;
}

// ---- Showing -----------------------------------------------------------------------------------------

void CMVAlarmsDlg::UpdateSensorControls()
{
    // Brings visibility and captions in line with the sensors, settings and firmware known now. It
    // runs after a sensor-status or settings read and when the page is shown. The values are
    // copied first and the lock released, because the helpers called below take it themselves.
    bool eChem;
    uint32_t version;
    {
        auto lock = m_pDevice->LockState();
        eChem = m_pDevice->State().settings.u8(DEVICE_SETTINGS::O2Chem) != 0;
        version = m_pDevice->State().identity.firmwareVersion;
    }
    for (int c = 0; c < 4; ++c) {
        const uint32_t mask = kGroupMask[c];
        // Translates the control-group index into the calibration index. For O2, c is 3 and cal is
        // 0, so its zero box is 1031, while kZeroBox[c] would be the CH4 box.
        const int cal = int(TypeIndexOf(mask));   // the calibration lists run O2, CO, H2S, CH4
        const bool show = ShowsChannel(mask);
        for (int id : {kFraction[c], kAutoZero[c], kSpanBox[cal], kZeroBox[cal], kRefEdit[cal], kResetBox[cal],
                       kUnitsCombo[c], kUnitsLabel[c], kRefUnit[cal]})
            Item(id)->setVisible(show);
    }
    // A true oxygen sensor always measures in "%VOL": no choice of units to show.
    Item(1222)->setVisible(eChem);
    // Both settings must follow the loop above, which sets the visibility of the same two controls
    // by channel and would otherwise override them.
    Item(1328)->setVisible(eChem);
    m_thresholds->SetupThresholdColumns(m_pDevice);
    for (const RangeRow& r : kRanges) {
        const bool show = ShowsChannel(r.mask);
        for (int id : {r.label, r.dots, r.from, r.to})
            Item(id)->setVisible(show);
    }
    // The controls that carry a gas name, by channel: check boxes, which are buttons to Qt, and
    // plain labels. A new control with a gas caption has to be added here, or it keeps the text it
    // was made with.
    const QList<QPair<uint32_t, QList<int>>> captions = {
        {4, {1331, 1247, 1254, 1236, 1034, 1040, 1354}},
        {8, {1357, 1328, 1244, 1251, 1233, 1031, 1037}},
        {1, {1355, 1329, 1245, 1252, 1234, 1032, 1038}},
        {2, {1356, 1330, 1246, 1253, 1235, 1033, 1039}},
    };
    for (const auto& [mask, ids] : captions) {
        const QString name = m_pDevice->GetGasName(mask);
        for (int id : ids) {
            if (auto* b = qobject_cast<QAbstractButton*>(Item(id)))
                b->setText(name);
            else if (auto* l = qobject_cast<QLabel*>(Item(id)))
                l->setText(name);
        }
    }
    // Feature 11 is the calibration from the device menu. The group, its table and its buttons are
    // hidden without it, and DisableUnsupportedControls greys box 1258 by the same test.
    const bool menu = IsFeatureSupported(11, version);
    for (int id : {1381, 1259, 1260, 1261})
        Item(id)->setVisible(menu);
    ShowRangeMaxima();
}

void CMVAlarmsDlg::ShowRangeMaxima()
{
    // An O2 sensor of type 1 shows a fixed 30, the same limit OnSetThresholds applies to its
    // thresholds. For the rest the maximum follows from the scale, so this has to run again when a
    // scale may have changed.
    for (const RangeRow& r : kRanges) {
        const QString text = r.mask == 8 && SensorType(8) == 1 ? QStringLiteral("30")
                                                               : NumberToText(RangeMaximum(m_pDevice->GetScale(r.mask)), -1, -1);
        static_cast<QLineEdit*>(Item(r.maximum))->setText(text);
    }
}

// Refills the CH4 and O2 lists and selects by bits 2 and 3 of the units byte: with 4, CH4 gets
// item 1 and O2 item 0. The CO and H2S combos are selected in the GetSettings branch of
// OnCommandDone.
void CMVAlarmsDlg::FillUnitsCombos()
{
    uint8_t units;
    {
        auto lock = m_pDevice->LockState();
        units = m_pDevice->State().settings.u8(DEVICE_SETTINGS::SensorsUnits);
    }
    RM_STRINGLIST ch4;
    m_pDevice->FillUnitsList(4, ch4);
    FillComboBox(ch4, static_cast<QComboBox*>(Item(1225)), (units >> 2) & 1, true);
    RM_STRINGLIST o2;
    m_pDevice->FillUnitsList(8, o2);
    FillComboBox(o2, static_cast<QComboBox*>(Item(1222)), (units >> 3) & 1, true);
    static_cast<QLabel*>(Item(1332))->setText(o2.GetName(0));
}

void CMVAlarmsDlg::showEvent(QShowEvent* event)
{
    CMVPage::showEvent(event);
    // While an operation keeps the whole page disabled, its controls are left alone. The session
    // test protects the two calls below, which use m_pDevice unchecked.
    if (!isEnabled() || !m_pDevice)
        return;
    DisableUnsupportedControls();
    UpdateSensorControls();
}

// For the fractional-part and automatic-zero groups it can only take away: with a suitable
// firmware they keep the state they have, and a settings read or the end of an operation enables
// them. Box 1258 is set both ways.
void CMVAlarmsDlg::DisableUnsupportedControls()
{
    const uint32_t version = m_pDevice->GetFirmwareVersion();
    // Unknown while a device-information read is on its way (a group operation forgets it
    // before it reads it again): that read's answer decides.
    if (version == 0)
        return;
    if (!IsFeatureSupported(0, version)) {
        for (int id : kFractionControls)
            Item(id)->setEnabled(false);
    }
    if (!IsFeatureSupported(4, version)) {
        for (int id : kAutoZeroControls)
            Item(id)->setEnabled(false);
    }
    Item(1258)->setEnabled(IsFeatureSupported(11, version));
}

// Range bounds and units can be changed in manufacturer mode only. This sets both states, so it
// has to run again after a step that enables controls wholesale, as OnOperationEnd does.
void CMVAlarmsDlg::EnableManufacturerControls()
{
    const bool manufacturer = m_pDevice->GetManufacturerMode();
    for (int id : {1197, 1198, 1201, 1202, 1209, 1210, 1205, 1206, 1222, 1223, 1224, 1225, 1226, 1242})
        Item(id)->setEnabled(manufacturer);
}

void CMVAlarmsDlg::resizeEvent(QResizeEvent* event)
{
    // The first resize may come before BuildControls has made the table.
    CMVPage::resizeEvent(event);
    if (m_thresholds)
        m_thresholds->viewport()->update();
}

// ---- Page interface ----------------------------------------------------------------------------------

void CMVAlarmsDlg::OnActivatePage()
{
    // The flags are copied under one lock, which is released before the commands are posted. A
    // block the session already holds is not read again, so returning to the page costs no
    // exchange with the detector.
    bool status, thresholds, settings, ranges, vibro, old;
    {
        auto lock = m_pDevice->LockState();
        const DetectorState& state = m_pDevice->State();
        status = state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypesRead) != 0;
        thresholds = state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
        settings = state.settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
        ranges = state.coefficients.u8(DEVICE_COEFFICIENTS::RangesRead) != 0;
        vibro = state.vibroRead;
        old = state.identity.oldFirmware;
    }
    if (!status)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSensStatus);
    if (!thresholds)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetAlarms);
    if (!settings)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
    if (!ranges)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetGasRange);
    if (!vibro && !old)
        m_pDevice->PostCommand(m_detector, NfcCmd::GetRegVibro);
    EnableManufacturerControls();
    // Outside manufacturer mode the limits, their headings and dots, and the range buttons
    // disappear. The bounds themselves are not in this list; they stay readable, greyed by
    // EnableManufacturerControls.
    const bool manufacturer = m_pDevice->GetManufacturerMode();
    for (int id : {1344, 1345, 1196, 1200, 1208, 1204, 1199, 1203, 1207, 1211, 1065, 1346, 1347, 1348, 1349, 1350, 1351,
                   1352, 1212, 1213, 1216})
        Item(id)->setVisible(manufacturer);
}

BOOL CMVAlarmsDlg::OnCommandDone(CNFC_Command* command)
{
    // A failed command changes nothing on the page, so the last good values stay.
    if (!command || command->result != 1)
        return TRUE;
    switch (command->code) {
    case NfcCmd::GetAlarms: {
        {
            auto lock = m_pDevice->LockState();
            DetectorState& state = m_pDevice->State();
            // Turns the raw thresholds into the texts of the table's rows, the same texts
            // OnSetThresholds later parses. Row j goes with kThresholdRecord[j], which has four
            // entries, hence the second bound of the loop. The scale is taken from the locked
            // state, so it belongs to the same detector as the values.
            for (int j = 0; j < state.gasLimits.size() && j < 4; ++j) {
                GAS_LIMITS& row = state.gasLimits[j];
                const float scale = DeviceNames::GetScale(state, row.channelMask);
                row.threshold1 = ShownValue(state.coefficients.rangeFirst(kThresholdRecord[j]), scale);
                row.threshold2 = ShownValue(state.coefficients.rangeSecond(kThresholdRecord[j]), scale);
            }
        }
        m_thresholds->SetupThresholdColumns(m_pDevice);
        break;
    }
    case NfcCmd::GetGasRange:
        for (const RangeRow& r : kRanges) {
            // The scale is fetched before the lock is taken, as m_pDevice->GetScale looks into the
            // session itself.
            const float scale = m_pDevice->GetScale(r.mask);
            uint16_t from, to;
            {
                auto lock = m_pDevice->LockState();
                from = m_pDevice->State().coefficients.rangeFirst(RangeRecordOf(r.mask));
                to = m_pDevice->State().coefficients.rangeSecond(RangeRecordOf(r.mask));
            }
            static_cast<QLineEdit*>(Item(r.from))->setText(ShownValue(from, scale));
            static_cast<QLineEdit*>(Item(r.to))->setText(ShownValue(to, scale));
        }
        break;
    case NfcCmd::GetSensStatus:
        UpdateSensorControls();
        FillUnitsCombos();
        break;
    case NfcCmd::GetDeviceInfo:
        // The firmware version is known again. A procedure's own read leaves the controls to
        // the procedure's end.
        if (!m_pDevice->IsBusyWithProcedure())
            DisableUnsupportedControls();
        break;
    case NfcCmd::GetRegVibro: {
        uint8_t power;
        {
            auto lock = m_pDevice->LockState();
            power = m_pDevice->State().baseSettings.u8(DEVICE_BASE_SETTINGS::VibroPower);
        }
        SelectComboItemByData(static_cast<QComboBox*>(Item(1218)), power);
        break;
    }
    // After a change of units the thresholds and ranges are read afresh, so the page shows the
    // detector's own answer. During a calibration the thresholds read is left out.
    case NfcCmd::SetSensUnits:
        if (!m_pDevice->IsCalibrating())
            m_pDevice->PostCommand(m_detector, NfcCmd::GetAlarms);
        m_pDevice->PostCommand(m_detector, NfcCmd::GetGasRange);
        break;
    case NfcCmd::GetSettings: {
        uint8_t units, precisions, autoZero;
        uint32_t version;
        {
            auto lock = m_pDevice->LockState();
            const DetectorState& state = m_pDevice->State();
            units = state.settings.u8(DEVICE_SETTINGS::SensorsUnits);
            precisions = state.settings.u8(DEVICE_SETTINGS::SensorsPrecisions);
            autoZero = state.settings.u8(DEVICE_SETTINGS::SensorsAutoZero);
            version = state.identity.firmwareVersion;
        }
        // Bits 0 and 1 are CO and H2S. FillUnitsCombos does CH4 and O2 from bits 2 and 3 and takes
        // the lock itself, which is why the block above has ended by now.
        SelectComboItemByData(static_cast<QComboBox*>(Item(1223)), units & 1);
        SelectComboItemByData(static_cast<QComboBox*>(Item(1224)), (units >> 1) & 1);
        FillUnitsCombos();
        const bool calibrating = m_pDevice->IsCalibrating();
        // This answer enables the group once the firmware is known to support it, but greys it
        // while a calibration runs; OnOperationEnd puts that right. A set bit means no fractional
        // part, so the box shows the inverse: 2 unticks H2S alone.
        if (IsFeatureSupported(0, version)) {
            for (int id : kFractionControls)
                Item(id)->setEnabled(!calibrating);
            for (int c = 0; c < 4; ++c)
                static_cast<QCheckBox*>(Item(kFraction[c]))->setChecked(((precisions >> c) & 1) == 0);
        }
        // Works like the group above, except that here a set bit means a ticked box: 9 ticks CO
        // (bit 0) and O2 (bit 3).
        if (IsFeatureSupported(4, version)) {
            for (int id : kAutoZeroControls)
                Item(id)->setEnabled(!calibrating);
            for (int c = 0; c < 4; ++c)
                static_cast<QCheckBox*>(Item(kAutoZero[c]))->setChecked(((autoZero >> c) & 1) != 0);
        }
        // Bit 4 of the same byte is the calibration from the menu. It counts only if the firmware
        // has feature 11; otherwise the box is cleared, whatever the bit says.
        static_cast<QCheckBox*>(Item(1258))->setChecked(IsFeatureSupported(11, version) && (autoZero & 0x10) != 0);
        m_gasValues->SetupGasValueColumns(m_pDevice);
        UpdateSensorControls();
        break;
    }
    default:
        break;
    }
    return TRUE;
}

BOOL CMVAlarmsDlg::OnOperationStart(int kind)
{
    // Operations without an "Отмена" button on this page disable it as a whole. Calibration and
    // reset cannot do that, because a disabled parent would disable their "Отмена" too.
    if (kind != GOP_CALIBRATE && kind != GOP_RESET_CALIBRATION) {
        SetEnabledPassingHidden(this, false);
        return TRUE;
    }
    // The kind does not tell a zero from a span calibration, so both of their "Отмена" buttons are
    // enabled.
    const QList<int> cancel = kind == GOP_CALIBRATE ? QList<int>{1230, 1232} : QList<int>{1243};
    // Every control goes grey but the procedure's "Отмена"; a group box greys all it holds,
    // so the boxes that hold one of those buttons stay enabled.
    for (const QPointer<QWidget>& control : TemplateControls()) {
        if (!control || qobject_cast<QGroupBox*>(control.data()))
            continue;
        control->setEnabled(cancel.contains(GetDlgCtrlID(control)));
    }
    // The second pass decides about the group boxes, which the first one skipped. A box stays
    // enabled if it contains one of the wanted buttons at whatever depth.
    for (const QPointer<QWidget>& control : TemplateControls()) {
        if (auto* group = qobject_cast<QGroupBox*>(control.data())) {
            bool holdsCancel = false;
            for (int id : cancel)
                holdsCancel = holdsCancel || group->isAncestorOf(Item(id));
            group->setEnabled(holdsCancel);
        }
    }
    // The control that had the focus may just have been disabled, so the focus goes to the main
    // window.
    if (m_pMainDlg)
        m_pMainDlg->FocusMainWindow();
    return TRUE;
}

BOOL CMVAlarmsDlg::OnOperationEnd(int)
{
    // Enables everything first and then takes away what must stay off; in the other order this
    // loop would undo the restrictions. If the firmware version is unknown at this point, the
    // GetDeviceInfo answer applies the firmware's restrictions later.
    for (const QPointer<QWidget>& control : TemplateControls()) {
        if (control)
            control->setEnabled(true);
    }
    for (int id : kCancelButtons)
        Item(id)->setEnabled(false);
    // What the firmware and the mode keep disabled stays so: a settings read during a
    // calibration greyed the fractional-part and automatic-zero groups, and the next such read
    // may be far away.
    DisableUnsupportedControls();
    EnableManufacturerControls();
    SetEnabledPassingHidden(this, true);
    return TRUE;
}

LRESULT CMVAlarmsDlg::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The message carries the sending table as a pointer in wParam. Returning 1 ends it here;
    // other messages go to the base page.
    if (msg == WM_GRID_DBLCLK) {
        OnGridDblClk(reinterpret_cast<CGridCtrl*>(wParam));
        return 1;
    }
    return CMVPage::onMessage(msg, wParam, lParam);
}

// ---- Thresholds, ranges, units, settings --------------------------------------------------------------

void CMVAlarmsDlg::RunForAll(int code)
{
    // Group operations are run by the main dialog over the detectors; without one the call does
    // nothing. What is to be sent must be in the session before this call.
    if (m_pMainDlg)
        m_pMainDlg->RunGroupOperation(code, m_pDevice);
}

void CMVAlarmsDlg::OnSetThresholds()
{
    // Closes an open cell editor before the threshold texts are taken from gasLimits, so the last
    // typed value takes part in the check.
    m_thresholds->EndEdit(TRUE);
    const bool manufacturer = m_pDevice->GetManufacturerMode();
    auto lock = m_pDevice->LockState();
    DetectorState& state = m_pDevice->State();
    // The loop below writes thresholds as it checks them, so a refusal in the third row comes
    // after two rows are stored. This copy undoes them.
    const DEVICE_COEFFICIENTS saved = state.coefficients;
    QString failedGas;
    bool notNumber = false;
    QString badText;
    for (int j = 0; j < state.gasLimits.size() && j < 4 && failedGas.isEmpty() && !notNumber; ++j) {
        const GAS_LIMITS row = state.gasLimits[j];
        const uint32_t mask = row.channelMask;
        // A channel without a sensor is not shown to an ordinary user, so its texts are neither
        // checked nor stored.
        const uint8_t type = state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + TypeIndexOf(mask));
        if (!manufacturer && type == 0)
            continue;
        const double scale = DeviceNames::GetScale(state, mask);
        double low, high;
        // The limits are raw values. For an O2 sensor of type 1 they are fixed, at scale 100 from
        // 0 to 3000. Otherwise the channel's measuring range applies; its bounds may be stored in
        // either order, so the smaller one is taken as the lower limit.
        if (mask == 8 && type == 1) {
            low = 0;
            high = 30 * scale;
        } else {
            const int range = RangeRecordOf(mask);
            const double from = state.coefficients.rangeFirst(range);
            const double to = state.coefficients.rangeSecond(range);
            low = std::min(from, to);
            high = std::max(from, to);
        }
        const size_t record = DEVICE_COEFFICIENTS::RangeOffset(kThresholdRecord[j]);
        const QString* texts[2] = {&row.threshold1, &row.threshold2};
        for (int t = 0; t < 2; ++t) {
            double typed = 0;
            // The break leaves just the inner loop; the outer one ends because its condition tests
            // notNumber and failedGas. The bad text is kept so that the message can come after the
            // lock is released.
            if (!ParseNumber(*texts[t], typed)) {
                notNumber = true;
                badText = *texts[t];
                break;
            }
            // The typed value is scaled before the comparison, so 19.5 at scale 100 is compared as
            // 1950. A threshold equal to a limit is accepted.
            const double v = ScaledTypedValue(typed, scale);
            if (v < low || v > high) {
                failedGas = DeviceNames::GetGasName(state, mask);
                break;
            }
            state.coefficients.setU16(record + (t == 0 ? DEVICE_COEFFICIENTS::RangeFirst : DEVICE_COEFFICIENTS::RangeSecond),
                                      uint16_t(v));
        }
    }
    if (failedGas.isEmpty() && !notNumber) {
        // The lock is released before the sending, which goes through the session itself.
        lock.unlock();
        m_pDevice->SetAlarmSignalling(m_detector);
        return;
    }
    // Thresholds of rows already stored are undone; nothing is sent.
    state.coefficients = saved;
    // Both refusals show a message box, and the lock must not be held while the user reads it.
    lock.unlock();
    if (notNumber) {
        // The text has already failed to parse. ReadNumber is called again for its message, and
        // the number it would give is not used.
        double ignored = 0;
        ReadNumber(this, badText, ignored);
        return;
    }
    AppMessageBox(this, QStringLiteral("%1 - %2").arg(failedGas, LoadStr(305)), MB_OK | MB_ICONERROR);
}

void CMVAlarmsDlg::OnDefaultThresholds()
{
    {
        auto lock = m_pDevice->LockState();
        QList<GAS_LIMITS>& rows = m_pDevice->State().gasLimits;
        // Changes the shown texts alone: the coefficient block keeps its thresholds and nothing is
        // sent until "Задать". A thresholds read in between replaces these texts.
        for (int j = 0; j < rows.size() && j < 4; ++j) {
            rows[j].threshold1 = QString::fromLatin1(kDefaultThresholds[j][0]);
            rows[j].threshold2 = QString::fromLatin1(kDefaultThresholds[j][1]);
        }
    }
    m_thresholds->viewport()->update();
}

// Both bounds of the four channels are checked against 0 and the greatest value a uint16 can hold
// at the channel's scale. The two bounds are not compared with each other; OnSetThresholds copes
// with either order.
void CMVAlarmsDlg::OnSetRanges(bool forAll)
{
    // Every bound is read before any is stored, so a refused one leaves the block as it was.
    uint16_t bounds[4][2];
    for (size_t i = 0; i < 4; ++i) {
        const RangeRow& r = kRanges[i];
        const double scale = m_pDevice->GetScale(r.mask);
        const int edits[2] = {r.from, r.to};
        for (size_t b = 0; b < 2; ++b) {
            double value = 0;
            if (!ReadFieldValue(this, static_cast<QLineEdit*>(Item(edits[b]))->text(), 0, RangeMaximum(scale), value))
                return;
            // At the top of the range the multiplication can end slightly above 65535, and
            // converting such a double to uint16_t is undefined in C++. The cap prevents that.
            bounds[i][b] = uint16_t(std::min(ScaledTypedValue(value, scale), 65535.0));
        }
    }
    {
        auto lock = m_pDevice->LockState();
        DetectorState& state = m_pDevice->State();
        for (size_t i = 0; i < 4; ++i) {
            const size_t record = DEVICE_COEFFICIENTS::RangeOffset(RangeRecordOf(kRanges[i].mask));
            state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeFirst, bounds[i][0]);
            state.coefficients.setU16(record + DEVICE_COEFFICIENTS::RangeSecond, bounds[i][1]);
        }
    }
    // Both ways send the ranges just stored in the session; the group operation gets no values of
    // its own.
    if (forAll)
        RunForAll(GOP_SEND_GAS_RANGE);
    else
        m_pDevice->SetGasRange(m_detector);
}

void CMVAlarmsDlg::OnSetUnits(bool forAll)
{
    // One bit per channel in control-group order, set when the first unit is not the one chosen.
    // With CO and H2S at their first unit, CH4 at its second and nothing selected for O2 the byte
    // is 4 | 8 = 12.
    uint8_t units = 0;
    for (int c = 0; c < 4; ++c) {
        auto* combo = static_cast<QComboBox*>(Item(kUnitsCombo[c]));
        // A combo without a selection counts as not 0.
        if (combo->currentIndex() < 0 || GetComboSelectedData(combo, true) != 0)
            units |= uint8_t(1 << c);
    }
    if (forAll) {
        {
            auto lock = m_pDevice->LockState();
            m_pDevice->State().settings.setU8(DEVICE_SETTINGS::SensorsUnits, units);
        }
        RunForAll(GOP_SET_UNITS_VERIFY);
    } else {
        // For a single detector the byte travels with the command and the session's settings are
        // not changed here. The group branch has to store it first, because RunForAll takes only a
        // code.
        m_pDevice->PostCommand(m_detector, NfcCmd::SetSensUnits, QByteArray(1, char(units)));
    }
}

void CMVAlarmsDlg::OnSetDecimals(bool forAll)
{
    // The bits are inverted: a set bit switches the fractional part off. With just the CO box
    // unticked the byte is 1, with the four ticked it is 0. The GetSettings branch reads it back
    // the same way.
    uint8_t bits = 0;
    for (int c = 0; c < 4; ++c) {
        if (!static_cast<QCheckBox*>(Item(kFraction[c]))->isChecked())
            bits |= uint8_t(1 << c);
    }
    {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().settings.setU8(DEVICE_SETTINGS::SensorsPrecisions, bits);
    }
    // For one detector the whole settings block is sent, so the other fields go out as the session
    // holds them.
    if (forAll)
        RunForAll(GOP_SET_DECIMALS);
    else
        m_pDevice->SendSettings(m_detector);
}

void CMVAlarmsDlg::OnSetAutoZero(bool forAll)
{
    // Here a ticked box sets its bit, and box 1258 adds bit 4. CO, O2 and the menu calibration
    // together give 1 | 8 | 16 = 25.
    uint8_t bits = 0;
    for (int c = 0; c < 4; ++c) {
        if (static_cast<QCheckBox*>(Item(kAutoZero[c]))->isChecked())
            bits |= uint8_t(1 << c);
    }
    if (static_cast<QCheckBox*>(Item(1258))->isChecked())
        bits |= 0x10;
    {
        auto lock = m_pDevice->LockState();
        m_pDevice->State().settings.setU8(DEVICE_SETTINGS::SensorsAutoZero, bits);
    }
    if (forAll)
        RunForAll(GOP_SET_AUTOZERO);
    else
        m_pDevice->SendSettings(m_detector);
}

void CMVAlarmsDlg::OnSetMenuCalibration()
{
    // This method stores nothing itself. It closes the open cell editor and sends the settings
    // block, so the table's values have to be in the block by the time EndEdit returns.
    m_gasValues->EndEdit(TRUE);
    m_pDevice->SendSettings(m_detector);
}

// ---- Calibration, reset, alarm test --------------------------------------------------------------------

void CMVAlarmsDlg::PullCalibrationMembers()
{
    // Takes the ticks over into the members, hidden boxes included; the start methods later leave
    // out channels whose control is hidden.
    for (int c = 0; c < 4; ++c) {
        m_zero[c] = static_cast<QCheckBox*>(Item(kZeroBox[c]))->isChecked() ? 1 : 0;
        m_span[c] = static_cast<QCheckBox*>(Item(kSpanBox[c]))->isChecked() ? 1 : 0;
        m_reset[c] = static_cast<QCheckBox*>(Item(kResetBox[c]))->isChecked() ? 1 : 0;
    }
    // A wait time that is no unsigned number keeps the previous value after the message.
    int64_t wait = 0;
    if (ReadFieldInteger(this, static_cast<QLineEdit*>(Item(1276))->text(), 0, UINT_MAX, wait))
        m_waitTime = unsigned(wait);
}

void CMVAlarmsDlg::SaveCalibrationSelection()
{
    // Packs the ticks the way BuildControls unpacks them: zero boxes in bits 0 to 3, span boxes in
    // bits 4 to 7. The two places must agree on the layout.
    int selection = 0;
    for (int c = 0; c < 4; ++c) {
        selection |= (m_zero[c] ? 1 : 0) << c;
        selection |= (m_span[c] ? 1 : 0) << (c + 4);
    }
    WriteProfileInt(kAlarmsDlgSection, QStringLiteral("CalSel"), selection);
}

bool CMVAlarmsDlg::LoadCalibrationLimits()
{
    // The limits are read at each calibration start, so a changed profile takes effect without a
    // restart. Missing entries give an offset of -100 to 100 and an amplitude of 0.7 to 1.3. The
    // Init and Tar limits receive the same pair.
    const double minOffs = CMainAppTemplate::GetProfileDouble(kCalibrationSection, QStringLiteral("MinOffs"), -100);
    const double maxOffs = CMainAppTemplate::GetProfileDouble(kCalibrationSection, QStringLiteral("MaxOffs"), 100);
    const double minAmp = CMainAppTemplate::GetProfileDouble(kCalibrationSection, QStringLiteral("MinAmp"), 0.7);
    const double maxAmp = CMainAppTemplate::GetProfileDouble(kCalibrationSection, QStringLiteral("MaxAmp"), 1.3);
    CALIBRATION_PARAMS& p = m_pDevice->CalibrationParams();
    p.lowerLimits[CALIBRATION_PARAMS::LimitInitOfs] = p.lowerLimits[CALIBRATION_PARAMS::LimitTarOfs] = minOffs;
    p.upperLimits[CALIBRATION_PARAMS::LimitInitOfs] = p.upperLimits[CALIBRATION_PARAMS::LimitTarOfs] = maxOffs;
    p.lowerLimits[CALIBRATION_PARAMS::LimitInitAmp] = p.lowerLimits[CALIBRATION_PARAMS::LimitTarAmp] = minAmp;
    p.upperLimits[CALIBRATION_PARAMS::LimitInitAmp] = p.upperLimits[CALIBRATION_PARAMS::LimitTarAmp] = maxAmp;
    return true;
}

bool CMVAlarmsDlg::CommonCalibrationStart(bool zero, bool forAll)
{
    // The session's records belong to a running procedure's thread.
    if (m_pDevice->IsProcedureRunning() && !m_pDevice->IsPolling())
        return false;
    // The order matters: the members are read from the controls first, since the saved selection
    // and the parameters below are made from them. The caller fills in the channels afterwards and
    // must stop if this method returns false. Mere polling does not prevent a start.
    PullCalibrationMembers();
    SaveCalibrationSelection();
    CALIBRATION_PARAMS& p = m_pDevice->CalibrationParams();
    p.zeroMode = zero ? 1 : 0;
    p.groupFlag = forAll ? 1 : 0;
    p.waitSeconds = double(m_waitTime);
    LoadCalibrationLimits();
    WriteProfileInt(kAlarmsSection, QStringLiteral("CalibrationWaitTime"), int(m_waitTime));
    return true;
}

void CMVAlarmsDlg::StartZeroCalibration(bool forAll)
{
    if (!CommonCalibrationStart(true, forAll))
        return;
    CALIBRATION_PARAMS& p = m_pDevice->CalibrationParams();
    int selected = 0;
    for (int c = 0; c < 4; ++c) {
        // isHidden() is true only for a control that was itself hidden, as UpdateSensorControls
        // does for a missing sensor; isVisible() would also depend on its parents. A tick left on
        // a hidden channel therefore does not calibrate it.
        const bool on = m_zero[c] && !Item(kZeroBox[c])->isHidden();
        // The entries start at 1 in calibration order: O2 is 1, CO 2, H2S 3 and CH4 4.
        p.selected[c + 1] = on ? 1 : 0;
        selected += on ? 1 : 0;
    }
    StartChosenCalibration(selected, forAll);
}

void CMVAlarmsDlg::StartChosenCalibration(int selected, bool forAll)
{
    // Without a chosen channel nothing is started, though the ticks and the wait time have already
    // been saved.
    if (selected == 0) {
        AppMessageBox(this, LoadStr(158), MB_OK);
        return;
    }
    if (forAll)
        RunForAll(GOP_CALIBRATE);
    else
        m_pDevice->StartCalibration(m_detector);
}

void CMVAlarmsDlg::StartSpanCalibration(bool forAll)
{
    if (!CommonCalibrationStart(false, forAll))
        return;
    CALIBRATION_PARAMS& p = m_pDevice->CalibrationParams();
    int selected = 0;
    // Goes through the four channels, chosen or not, so that each reference text is saved for the
    // next session. An empty or unreadable reference matters only for a chosen channel: it ends
    // the method before a calibration starts, while the texts of earlier channels are already
    // saved.
    for (int c = 0; c < 4; ++c) {
        auto* edit = static_cast<QLineEdit*>(Item(kRefEdit[c]));
        const bool on = m_span[c] && !edit->isHidden();
        p.selected[c + 1] = on ? 1 : 0;
        QString text = edit->text();
        TrimText(text);
        if (on && text.isEmpty()) {
            AppMessageBox(this, LoadStr(161), MB_OK);
            return;
        }
        // A chosen channel's reference must be a number: "abc" would calibrate to 0.
        double reference = 0;
        if (on && !ReadNumber(this, text, reference))
            return;
        WriteProfileString(kAlarmsDlgSection, QStringLiteral("CalRef%1").arg(c), text);
        // The target is in raw units: 2.5 at scale 100 becomes 250. An unchosen channel's text is
        // converted without a check, which does no harm as its "selected" entry is 0.
        const double target = ScaledTypedValue(TextToDouble(text), double(m_pDevice->GetScale(kCalMask[c])));
        // Converting a double outside the range of uint32_t is undefined in C++, so values from 0
        // down become 0 and those too large become the greatest uint32_t.
        p.targets[c + 1] = target <= 0 ? 0u : target >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(target);
        selected += on ? 1 : 0;
    }
    StartChosenCalibration(selected, forAll);
}

void CMVAlarmsDlg::StartCalibrationReset(bool forAll)
{
    if (m_pDevice->IsProcedureRunning() && !m_pDevice->IsPolling())
        return;
    // Reads the boxes afresh. The selection is not saved here, as the reset choice is not kept in
    // the profile. A wrong wait time brings its message but does not stop the reset.
    PullCalibrationMembers();
    // The choice is a channel mask, not a list of entries as for calibration: O2 and H2S give 8 |
    // 2 = 10.
    uint32_t mask = 0;
    for (int c = 0; c < 4; ++c) {
        if (m_reset[c] && !Item(kResetBox[c])->isHidden())
            mask |= kCalMask[c];
    }
    if (mask == 0) {
        AppMessageBox(this, LoadStr(158), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Has to be set before either start, because neither call is given the channels.
    m_pDevice->Procedures().resetChoice = mask;
    if (forAll)
        RunForAll(GOP_RESET_CALIBRATION);
    else
        m_pDevice->StartFactoryReset(m_detector);
}

void CMVAlarmsDlg::OnGridDblClk(CGridCtrl* grid)
{
    // An alarm test starts from the thresholds table alone, in manufacturer mode, and not while a
    // procedure runs. Unlike the calibration starts, this test makes no exception for polling.
    if (grid != m_thresholds || !m_pDevice->GetManufacturerMode() || m_pDevice->IsProcedureRunning())
        return;
    // Columns before 3 start no test. Column 3 gives threshold index 0 and column 4 index 1, as
    // set below.
    const int column = grid->GetFocusCell().x;
    if (column < 3)
        return;
    const int dataRow = grid->FocusDataRow();
    if (dataRow < 0 || dataRow >= grid->m_ChannelRows.size())
        return;
    // The table may leave out channels, so its row number is not the index in gasLimits;
    // m_ChannelRows translates it. The result is checked against the size under the same lock that
    // reads the mask, as the list belongs to the session.
    const int row = int(grid->m_ChannelRows[dataRow]);
    uint32_t mask;
    {
        auto lock = m_pDevice->LockState();
        const QList<GAS_LIMITS>& rows = m_pDevice->State().gasLimits;
        if (row >= rows.size())
            return;
        mask = rows[row].channelMask;
    }
    // No alarm test is started for the channel with mask 4, CH4.
    if (mask == 4)
        return;
    // Channel and threshold must be in the procedure records before the start, which is told only
    // the detector.
    m_pDevice->Procedures().alarmTestChannel = mask;
    m_pDevice->Procedures().alarmTestThreshold = column == 4 ? 1 : 0;
    m_pDevice->StartAlarmTest(m_detector);
}
