// The device-log, live-measurement and restore tables of CGridCtrl: their column sets, the
// text of every cell, the restore list's check boxes and what an edit stores.

#include "workbench/base/WorkbenchGrid.h"

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "link/DeviceNames.h"
#include "link/NfcDevice.h"

#include <QDateTime>

#include <algorithm>

namespace {

// The dispatch methods below go by m_nGridId, and the Setup methods of this file do not assign it
// themselves. It has to name the table whose data m_pData holds, because it alone decides which
// type m_pData is cast to.
constexpr int kLogGrid = 4;
constexpr int kMeasurementGrid = 5;
constexpr int kRestoreGrid = 7;

constexpr UINT kCellsCentred = 0x805;   // DT_CENTER | DT_VCENTER | DT_NOPREFIX
constexpr UINT kCellsLeft = 0x804;      // DT_VCENTER | DT_NOPREFIX
constexpr UINT kHeaderLeft = 0x8024;    // DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER
constexpr DWORD kDataEditorStyle = 0x40000080;   // WS_CHILD | ES_AUTOHSCROLL
constexpr DWORD kCheckEditorStyle = 0x40008003;  // WS_CHILD | BS_FLAT | BS_AUTOCHECKBOX
constexpr UINT kEditorNone = 4;
constexpr UINT kEditorButton = 2;

// Column ids.
constexpr UINT kLogFirst = 50;
// Id 52 has no column: SetupLogColumns skips it and LogCellText has no case for it. The number
// stays reserved so that the ids after it keep their distance to kLogFirst, by which the captions
// are indexed.
constexpr UINT kLogHidden = 52;
constexpr UINT kMeasurementFirst = 70;
constexpr UINT kMeasurementLast = 85;
constexpr UINT kRestoreCheck = 100;
constexpr UINT kRestoreCaption = 101;

constexpr unsigned kRestoreCaptionString = 269;

// Raw sample fields.
constexpr size_t kAdcO2 = SENSORS_DATA::Adc;
constexpr size_t kAdcCo = SENSORS_DATA::Adc + 2;
constexpr size_t kAdcH2s = SENSORS_DATA::Adc + 4;

// The value none is the marker for "nothing measured" and appears as a dash; every other value,
// negative ones included, is printed as a plain integer.
QString SignedOrDash(int value, int none)
{
    return value == none ? QStringLiteral("-") : FormatString("%d", value);
}

}  // namespace

// ---- Cell texts ------------------------------------------------------------------------------------

double CGridCtrl::AdcMillivolts(double count)
{
    // Truncated toward zero, then taken modulo 2^16 as the detector's 16-bit count.
    const int64_t whole = int64_t(std::clamp(count, -9.0e18, 9.0e18));
    // One count is about 0.61 mV, so 4095 gives 2500 mV, while 65536 wraps round to 0. The clamp
    // above keeps the conversion to int64_t in range for huge values; a direct cast of those would
    // be undefined.
    return double(uint16_t(whole)) * 0.0006105006105006105 * 1000.0;
}

// The columns run without a gap in the ids (except 52) from 50 to the id returned here. A compact
// log ends at 57 whatever the other arguments say. Otherwise format class 2, for example, ends at
// 64 with feature 1 and at 63 without it.
UINT CGridCtrl::LastLogColumnId(bool compact, int formatClass, bool feature1)
{
    if (compact)
        return 57;
    const UINT last = formatClass >= 3 ? 67 : formatClass == 2 ? 64 : 63;
    return feature1 ? last : last - 1;
}

// Works on a copy of the record and takes no lock, so it can run after the session's lock is
// released. The row is zero-based and shown from 1; an id without a case gives an empty cell.
QString CGridCtrl::LogCellText(UINT id, int row, const DEVICE_LOG_RECORD& record, bool feature1)
{
    switch (id) {
    case 50: return FormatString("%d", row + 1);
    // A record whose time fails the validity check keeps its row and its other cells; only this
    // cell stays empty.
    case 51:
        if (!DeviceNames::IsValidDeviceTime(record.deviceTime))
            return {};
        // The detector counts its own wall clock as if it were UTC: shown without a shift.
        return QDateTime::fromSecsSinceEpoch(qint64(record.deviceTime), Qt::UTC)
            .toString(QStringLiteral("dd.MM.yy HH:mm:ss"));
    case 53: return FormatString("%g", record.status);
    case 54: return FormatString("%g", record.o2);
    case 55: return FormatString("%g", record.co);
    case 56: return FormatString("%g", record.h2s);
    case 57: return FormatString("%.3f", record.ch4);
    case 58: return FormatString("%.0f", record.further[0]);
    // The even ids from 58 to 62 show the stored value itself and the odd ids after them the same
    // value in millivolts, so both columns of a pair read one element of further.
    case 59: return FormatString("%.0f", AdcMillivolts(record.further[0]));
    case 60: return FormatString("%.0f", record.further[1]);
    case 61: return FormatString("%.0f", AdcMillivolts(record.further[1]));
    case 62: return FormatString("%.0f", record.further[2]);
    case 63: return FormatString("%.0f", AdcMillivolts(record.further[2]));
    case 64: return FormatString("%.0f", record.value32);
    // The value is stored in hundredths: 372 is shown as 3.72. Without feature 1 the cell is empty
    // rather than 0.00.
    case 65: return feature1 ? FormatString("%.2f", record.feature1Value / 100.0) : QString();
    // The cast reads the stored word as signed before the comparison: 0xFC18 becomes -1000 and
    // shows a dash. Compared unsigned it would be 64536 and never match. The byte in the next case
    // works alike, with 0x9C becoming -100.
    case 66: return SignedOrDash(int16_t(record.feature7Word), -1000);
    case 67: return SignedOrDash(int8_t(record.feature7Byte), -100);
    default: return {};
    }
}

// Each field is read from the wire block with its own width and sign and scaled here, so a change
// of a field's type or divisor has to be made in this switch. The temperatures are read as signed,
// since they can fall below zero.
QString CGridCtrl::MeasurementCellText(UINT id, int row, const SENSORS_DATA& sample, uint8_t coSensorType)
{
    const auto& w = sample.wire;
    switch (id) {
    case 70: return FormatString("%d", row + 1);
    case 71: return sample.time.Format(QStringLiteral("%H:%M:%S"));
    case 72: return FormatString("%.1f", w.i16(SENSORS_DATA::Temperature) / 100.0);
    case 73: return FormatString("%g", w.u16(SENSORS_DATA::O2) / 10.0);
    // The CO word counts whole units for sensor type 3 and tenths for the other types: a raw 125
    // is shown as 125 or as 12.5.
    case 74: return FormatString("%g", w.u16(SENSORS_DATA::Co) / (coSensorType == 3 ? 1.0 : 10.0));
    case 75: return FormatString("%g", w.u16(SENSORS_DATA::H2s) / 10.0);
    case 76: return FormatString("%.3f", w.u32(SENSORS_DATA::Ch4) / 100.0);
    case 77: return FormatString("%u", unsigned(w.u16(kAdcO2)));
    case 78: return FormatString("%.0f", AdcMillivolts(w.u16(kAdcO2)));
    case 79: return FormatString("%u", unsigned(w.u16(kAdcCo)));
    case 80: return FormatString("%.0f", AdcMillivolts(w.u16(kAdcCo)));
    case 81: return FormatString("%u", unsigned(w.u16(kAdcH2s)));
    case 82: return FormatString("%.0f", AdcMillivolts(w.u16(kAdcH2s)));
    case 83: return FormatString("%.2f", w.u16(SENSORS_DATA::Battery) / 100.0);
    case 84: return FormatString("%.0f", double(w.u32(SENSORS_DATA::Pressure)));
    case 85: return FormatString("%.0f", double(w.i16(SENSORS_DATA::CpuTemperature)));
    default: return {};
    }
}

// ---- Column sets ------------------------------------------------------------------------------------

void CGridCtrl::SetupLogColumns(CNFC_Device* session)
{
    m_pData = session;
    m_idList1.RemoveAll();   // the layout key names the ids of this set
    BeginColumnSet();
    int rows = 0;
    if (session) {
        bool compact = false;
        int formatClass = 1;
        {
            // The lock covers only the reading of the state and ends with this block, before the
            // columns are built. The row count is therefore a snapshot; TablesCellText checks each
            // row against the list again.
            auto lock = session->LockState();
            formatClass = session->State().logFormatClass;
            rows = int(session->State().logRecords.size());
        }
        compact = session->Procedures().logAppend;
        const bool feature1 = session->HasFeature(1);
        const UINT last = LastLogColumnId(compact, formatClass, feature1);
        // n counts the ids from 50 to last. Two of them take no share of the width: the number
        // column, fixed at 40, and the skipped id 52. With last at 57, n is 8 and six columns
        // share the rest.
        const int n = int(last - kLogFirst + 1);
        const GRID_WIDTH_SHARE share{50, std::max(1, n - 2), 0};
        const QString o2 = session->GetGasName(8);
        const QString co = session->GetGasName(1);
        const QString h2s = session->GetGasName(2);
        const QString ch4 = session->GetGasName(4);
        // Indexed by id - kLogFirst, so the order is that of the ids 50 to 67 and the empty third
        // entry holds the place of id 52. Removing it would shift every caption after it by one
        // column.
        const QString captions[] = {
            QStringLiteral("#"), QStringLiteral("TimeLog"), QString(), QStringLiteral("AirTemp"), o2, co, h2s, ch4,
            o2 + QStringLiteral("-ADC"), o2 + QStringLiteral(",mV"), co + QStringLiteral("-ADC"), co + QStringLiteral(",mV"),
            h2s + QStringLiteral("-ADC"), h2s + QStringLiteral(",mV"), QStringLiteral("Pressure"),
            QStringLiteral("Battery,V"), QStringLiteral("RSSI,dB"), QStringLiteral("SNR,dB")};
        for (UINT id = kLogFirst; id <= last; ++id) {
            if (id == kLogHidden)
                continue;
            const bool first = id == kLogFirst;
            const int column = AddColumn(first ? 40 : ShareWidth(id, share), captions[id - kLogFirst], first ? kCellsCentred : kCellsLeft,
                                         kHeaderLeft, 0, 0, id);
            SetColumnEditor(column, kEditorNone, kDataEditorStyle, id);
        }
    }
    // Also reached without a session: the set that BeginColumnSet opened is then closed with no
    // columns and no rows.
    EndColumnSet(rows, true);
}

// One caption for each id from 70 to 85, in that order, because both users of the list index it by
// id - kMeasurementFirst. The session is used unchecked, so callers test it for null first.
QStringList CGridCtrl::MeasurementCaptions(CNFC_Device* session)
{
    const QString o2 = session->GetGasName(8);
    const QString co = session->GetGasName(1);
    const QString h2s = session->GetGasName(2);
    return {QStringLiteral("#"), QStringLiteral("Time"), QStringLiteral("Temp"), o2, co, QStringLiteral("H2S"),
            session->GetGasName(4), o2 + QStringLiteral("-ADC"), o2 + QStringLiteral("-mV"), co + QStringLiteral("-ADC"),
            co + QStringLiteral("-mV"), h2s + QStringLiteral("-ADC"), h2s + QStringLiteral("-mV"),
            QStringLiteral("Battery-V"), QStringLiteral("Pressure"), QStringLiteral("CPU Temp")};
}

// Tells whether the grid already shows exactly the columns SetupMeasurementColumns would make for
// this session. The captions are compared as well as the count, since they contain the session's
// gas names: a renamed gas makes the answer false.
bool CGridCtrl::MeasurementColumnsCurrent(CNFC_Device* session)
{
    const int count = int(kMeasurementLast - kMeasurementFirst + 1);
    if (!session || m_pData != session || m_nGridId != kMeasurementGrid || GetColumnCount(-1) != count)
        return false;
    const QStringList captions = MeasurementCaptions(session);
    for (int c = 0; c < count; ++c) {
        const UINT id = UINT(GetColumnId(c));
        // The range test has to come first, as it keeps the index into captions within the list.
        // Going by id instead of position makes the result independent of the column order.
        if (id < kMeasurementFirst || id > kMeasurementLast || GetColumn(c).caption != captions[int(id - kMeasurementFirst)])
            return false;
    }
    return true;
}

// The argument is the new total, not the number of rows to add. Columns and m_pData stay as they
// are, so the column set must already be the right one.
void CGridCtrl::AppendRows(int rows)
{
    SetRowCount(rows, FALSE);
    UpdateFontsAndLayout();
    InvalidateRect(nullptr);
}

void CGridCtrl::SetupMeasurementColumns(CNFC_Device* session)
{
    m_pData = session;
    m_idList1.RemoveAll();
    BeginColumnSet();
    int rows = 0;
    if (session) {
        {
            auto lock = session->LockState();
            rows = int(session->State().samples.size());
        }
        // Fifteen columns share the width: the sixteen ids less the number column, which is fixed
        // at 40.
        const GRID_WIDTH_SHARE share{50, 15, 0};
        const QStringList captions = MeasurementCaptions(session);
        for (UINT id = kMeasurementFirst; id <= kMeasurementLast; ++id) {
            const bool first = id == kMeasurementFirst;
            const int column = AddColumn(first ? 40 : ShareWidth(id, share), captions[int(id - kMeasurementFirst)],
                                         first ? kCellsCentred : kCellsLeft, kHeaderLeft, 0, 0, id);
            SetColumnEditor(column, kEditorNone, kDataEditorStyle, id);
        }
    }
    EndColumnSet(rows, true);
}

// The grid keeps the pointer and copies nothing: cells are read from the caller's array and ticks
// are written into it. The array must outlive its use by the grid, and the row count is taken only
// here. A null pointer gives the columns without rows.
void CGridCtrl::SetupRestoreColumns(RESTORE_TYPE_ARRAY* items)
{
    m_pData = items;
    m_idList1.RemoveAll();
    BeginColumnSet();
    int column = AddColumn(20, QString(), kCellsCentred, kHeaderLeft, 0, 0, kRestoreCheck);
    SetColumnEditor(column, kEditorNone, kDataEditorStyle, kRestoreCheck);
    column = AddColumn(ShareWidth(kRestoreCaption, GRID_WIDTH_SHARE{50, 1, 0}), LoadStrUtf8(kRestoreCaptionString), kCellsLeft,
                       kHeaderLeft, 0, 0, kRestoreCaption);
    SetColumnEditor(column, kEditorNone, kDataEditorStyle, kRestoreCaption);
    EndColumnSet(items ? int(items->size()) : 0, true);
}

// ---- Dispatch -----------------------------------------------------------------------------------------

bool CGridCtrl::TablesCellText(int column, int dataRow, QString& text, int& data)
{
    if (m_nGridId != kLogGrid && m_nGridId != kMeasurementGrid && m_nGridId != kRestoreGrid)
        return false;
    // Cleared before the checks, so that every early return below leaves an empty cell and not the
    // content of an earlier call.
    text.clear();
    data = 0;
    if (!m_pData || dataRow < 0 || column < 0 || column >= GetColumnCount(-1))
        return true;
    const UINT id = UINT(GetColumnId(column));
    if (m_nGridId == kRestoreGrid) {
        const auto* items = static_cast<const RESTORE_TYPE_ARRAY*>(m_pData);
        if (dataRow >= items->size())
            return true;
        const RESTORE_TYPE& item = (*items)[dataRow];
        if (id == kRestoreCheck)
            data = item.selected ? 1 : 0;
        else if (id == kRestoreCaption)
            text = item.caption;
        return true;
    }
    auto* session = static_cast<CNFC_Device*>(m_pData);
    if (m_nGridId == kLogGrid) {
        // The record is copied under the lock and formatted after it, which keeps the lock short
        // and lets the list change meanwhile. A row the list no longer has gives an empty cell.
        DEVICE_LOG_RECORD record;
        {
            auto lock = session->LockState();
            const auto& records = session->State().logRecords;
            if (dataRow >= records.size())
                return true;
            record = records[dataRow];
        }
        text = LogCellText(id, dataRow, record, session->HasFeature(1));
        return true;
    }
    SENSORS_DATA sample;
    uint8_t coType = 0;
    {
        auto lock = session->LockState();
        const auto& samples = session->State().samples;
        if (dataRow >= samples.size())
            return true;
        sample = samples[dataRow];
        // The second type byte belongs to the CO channel and selects the divisor of column 74. It
        // is read under the same lock as the sample, so both come from one state.
        coType = session->State().coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + 1);
    }
    text = MeasurementCellText(id, dataRow, sample, coType);
    return true;
}

// The column is ignored, so a heading of the restore list is orange across its whole row. The
// result points to a member of the grid and must not be freed; nullptr means that these tables set
// no format.
const GRID_CELL_FORMAT* CGridCtrl::TablesCellFormat(int, int dataRow)
{
    if (m_nGridId != kRestoreGrid || !m_pData)
        return nullptr;
    const auto* items = static_cast<const RESTORE_TYPE_ARRAY*>(m_pData);
    if (dataRow >= 0 && dataRow < items->size() && (*items)[dataRow].IsHeading())
        return &m_fmtOrangeText;
    return nullptr;
}

// Two answers: the return value says whether the table is one of these, and accept whether the
// edit is taken. Accepting does not mean storing, as an edit outside the check column is accepted
// and dropped.
bool CGridCtrl::TablesCommit(int column, int dataRow, int data, BOOL& accept)
{
    if (m_nGridId == kLogGrid || m_nGridId == kMeasurementGrid) {
        accept = TRUE;   // no column of these tables stores anything
        return true;
    }
    if (m_nGridId != kRestoreGrid)
        return false;
    auto* items = static_cast<RESTORE_TYPE_ARRAY*>(m_pData);
    // A row the array does not have is refused, unlike a column that stores nothing.
    if (!items || dataRow < 0 || dataRow >= items->size()) {
        accept = FALSE;
        return true;
    }
    if (column >= 0 && column < GetColumnCount(-1) && UINT(GetColumnId(column)) == kRestoreCheck)
        (*items)[dataRow].selected = data != 0 ? TRUE : FALSE;
    accept = TRUE;
    return true;
}

// All check boxes of the restore list share one control, made at the first request and reused for
// every row. Headings and rows outside the array get nullptr, and therefore no box to click; other
// cells and tables go to the base class.
CQTXCellCtrl* CGridCtrl::GetCellCtrl(int column, int row)
{
    if (m_nGridId != kRestoreGrid || !m_pData || column < 0 || column >= GetColumnCount(-1) ||
        UINT(GetColumnId(column)) != kRestoreCheck)
        return CQTXGridCtrl::GetCellCtrl(column, row);
    const auto* items = static_cast<const RESTORE_TYPE_ARRAY*>(m_pData);
    // While m_bSorting is set, the row is taken as a data row already; otherwise DataRowOf
    // translates the displayed row. GetColumnInfo does the same, so control and painted box refer
    // to the same item.
    const int dataRow = m_bSorting ? row : DataRowOf(row);
    if (dataRow < 0 || dataRow >= items->size() || (*items)[dataRow].IsHeading())
        return nullptr;
    if (!m_pCheckCtrl) {
        m_pCheckCtrl = NewCellCtrl(kEditorButton);
        if (!m_pCheckCtrl)
            return nullptr;
        m_pCheckCtrl->Create(kCheckEditorStyle, this, 1900 + UINT(column));
        m_pCheckCtrl->Enable(FALSE);
        m_pCheckCtrl->SetFocusStyle(&GetDefaultCellFormat().focusStyle);
        m_pCheckCtrl->SetFont(GetCellFont(), TRUE);
    }
    return m_pCheckCtrl;
}

// Starts from the base class's answer and adds only the button frame of a check cell. The
// conditions match those of GetCellCtrl; if they drifted apart, a row could show a box that has no
// control, or the reverse.
GRID_COLUMN_INFO CGridCtrl::GetColumnInfo(int column, int row)
{
    GRID_COLUMN_INFO info = CQTXGridCtrl::GetColumnInfo(column, row);
    if (m_nGridId != kRestoreGrid || !m_pData || column < 0 || column >= GetColumnCount(-1) ||
        UINT(GetColumnId(column)) != kRestoreCheck)
        return info;
    const auto* items = static_cast<const RESTORE_TYPE_ARRAY*>(m_pData);
    const int dataRow = m_bSorting ? row : DataRowOf(row);
    if (dataRow < 0 || dataRow >= items->size() || (*items)[dataRow].IsHeading())
        return info;   // a heading's check column is a plain cell
    info.frameType = DFC_BUTTON;
    // The tick comes straight from the array on each call, so what TablesCommit stored shows
    // without a second copy to keep in step.
    info.frameState = DFCS_FLAT | ((*items)[dataRow].selected ? DFCS_CHECKED : 0u);
    return info;
}
