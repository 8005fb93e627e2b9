// The two tables of the thresholds page on the workbench grid: the alarm thresholds (grid id 6)
// and the gas values of the calibration from the device menu (grid id 8). Both read their cells
// from the session's state and write edits back into it; the page sends them later.

#include "framework/core/LanguageTable.h"
#include "framework/core/TextUtils.h"
#include "link/NfcDevice.h"
#include "workbench/base/TypedValue.h"
#include "workbench/base/WorkbenchGrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kThresholdGrid = 6;
constexpr int kGasValueGrid = 8;
constexpr UINT kCellsCentred = 0x805;   // DT_CENTER | DT_VCENTER | DT_NOPREFIX
constexpr UINT kCellsLeft = 0x804;      // DT_VCENTER | DT_NOPREFIX
constexpr UINT kHeaderLeft = 0x8024;    // DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER
constexpr DWORD kEditorStyle = 0x40000080;   // WS_CHILD | ES_AUTOHSCROLL
constexpr UINT kEditorEdit = 1;
constexpr UINT kEditorNone = 4;

// The sensor-type byte of the channel of a GAS_LIMITS row (rows CH4, O2, CO, H2S; the type
// bytes lie in the order O2, CO, H2S, CH4).
uint8_t SensorTypeOfRow(const DetectorState& state, int row)
{
    static constexpr size_t kTypeOfRow[4] = {3, 0, 1, 2};
    return state.coefficients.u8(DEVICE_COEFFICIENTS::SensorTypes + kTypeOfRow[row]);
}

// The index of the channel's scale point in the settings block (order O2, CO, H2S, CH4).
int ScalePointIndex(uint32_t mask)
{
    switch (mask) {
    case 8: return 0;
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return -1;
    }
}

QList<UINT> ChannelRows(CNFC_Device* session)
{
    QList<UINT> rows;
    if (!session)
        return rows;
    const bool manufacturer = session->GetManufacturerMode();
    auto lock = session->LockState();
    const DetectorState& state = session->State();
    const int count = std::min<int>(4, int(state.gasLimits.size()));
    for (int j = 0; j < count; ++j) {
        if (manufacturer || SensorTypeOfRow(state, j) != 0)
            rows.append(UINT(j));
    }
    return rows;
}

}  // namespace

void CGridCtrl::SetupThresholdColumns(CNFC_Device* session)
{
    m_nGridId = kThresholdGrid;
    m_pData = session;
    m_bLayoutPerColumnCount = TRUE;
    EndEdit(FALSE);
    BeginColumnSet();
    const bool manufacturer = session && session->GetManufacturerMode();
    const GRID_WIDTH_SHARE share{10, 5, 0};
    const QString threshold = LoadStr(261);
    AddColumn(ShareWidth(90, share), LoadStr(157), kCellsCentred, kHeaderLeft, 0, 0, 90);
    AddColumn(ShareWidth(91, share), threshold + QStringLiteral(" 1"), kCellsLeft, kHeaderLeft, 0, 0, 91);
    AddColumn(ShareWidth(92, share), threshold + QStringLiteral(" 2"), kCellsLeft, kHeaderLeft, 0, 0, 92);
    if (manufacturer) {
        AddColumn(ShareWidth(93, share), threshold + QStringLiteral(" 1 ") + LoadStr(262), kCellsCentred, kHeaderLeft,
                  0, 0, 93);
        AddColumn(ShareWidth(94, share), threshold + QStringLiteral(" 2 ") + LoadStr(262), kCellsCentred, kHeaderLeft,
                  0, 0, 94);
    }
    for (int c = 0; c < GetColumnCount(-1); ++c)
        SetColumnEditor(c, (c == 1 || c == 2) ? kEditorEdit : kEditorNone, kEditorStyle);
    m_ChannelRows = ChannelRows(session);
    EndColumnSet(int(m_ChannelRows.size()), true);
}

void CGridCtrl::SetupGasValueColumns(CNFC_Device* session)
{
    m_nGridId = kGasValueGrid;
    m_pData = session;
    EndEdit(FALSE);
    BeginColumnSet();
    const GRID_WIDTH_SHARE share{10, 3, 0};
    AddColumn(ShareWidth(120, share), LoadStr(157), kCellsCentred, kHeaderLeft, 0, 0, 120);
    AddColumn(ShareWidth(121, share), LoadStr(155), kCellsLeft, kHeaderLeft, 0, 0, 121);
    AddColumn(ShareWidth(122, share), LoadStr(227), kCellsLeft, kHeaderLeft, 0, 0, 122);
    SetColumnEditor(0, kEditorNone, kEditorStyle);
    SetColumnEditor(1, kEditorEdit, kEditorStyle);
    SetColumnEditor(2, kEditorEdit, kEditorStyle);
    m_ChannelRows = ChannelRows(session);
    EndColumnSet(int(m_ChannelRows.size()), true);
}

bool CGridCtrl::ThresholdTableText(int column, int dataRow, QString& text)
{
    if (m_nGridId != kThresholdGrid && m_nGridId != kGasValueGrid)
        return false;
    text.clear();
    auto* session = static_cast<CNFC_Device*>(m_pData);
    if (!session || dataRow < 0 || dataRow >= m_ChannelRows.size() || column < 0 || column >= GetColumnCount(-1))
        return true;
    const int row = int(m_ChannelRows[dataRow]);
    const bool manufacturer = session->GetManufacturerMode();
    GAS_LIMITS limits;
    bool thresholdsRead;
    uint16_t scalePoints[4];
    {
        auto lock = session->LockState();
        const DetectorState& state = session->State();
        if (row >= state.gasLimits.size())
            return true;
        limits = state.gasLimits[row];
        thresholdsRead = state.coefficients.u8(DEVICE_COEFFICIENTS::ThresholdsRead) != 0;
        for (int i = 0; i < 4; ++i)
            scalePoints[i] = state.settings.u16(DEVICE_SETTINGS::ScalePoints + 2 * size_t(i));
    }
    const int id = GetColumnId(column);
    switch (id) {
    case 90:
    case 120: text = session->GetGasName(limits.channelMask); break;
    case 91: text = limits.threshold1; break;
    case 92: text = limits.threshold2; break;
    case 93:
    case 94:
        if (manufacturer && thresholdsRead && limits.channelMask != 4)
            text = LoadStr(262);
        break;
    case 121: {
        const int index = ScalePointIndex(limits.channelMask);
        if (index >= 0)
            text = NumberToText(double(float(scalePoints[index]) / session->GetScale(limits.channelMask)), -1, -1);
        break;
    }
    case 122: text = session->GetUnitsText(limits.channelMask); break;
    default: break;
    }
    return true;
}

bool CGridCtrl::ThresholdTableCommit(int column, int dataRow, const QString& text, BOOL& accepted)
{
    if (m_nGridId != kThresholdGrid && m_nGridId != kGasValueGrid)
        return false;
    auto* session = static_cast<CNFC_Device*>(m_pData);
    const int id = column >= 0 && column < GetColumnCount(-1) ? GetColumnId(column) : -1;
    if (m_nGridId == kThresholdGrid) {
        // Rows past the table or past the session's rows store nothing and are accepted.
        accepted = TRUE;
        if (!session || dataRow < 0 || dataRow >= m_ChannelRows.size() || (id != 91 && id != 92))
            return true;
        auto lock = session->LockState();
        QList<GAS_LIMITS>& rows = session->State().gasLimits;
        const int row = int(m_ChannelRows[dataRow]);
        if (row < rows.size())
            (id == 91 ? rows[row].threshold1 : rows[row].threshold2) = text;
        return true;
    }
    if (!session || dataRow < 0 || dataRow >= m_ChannelRows.size()) {
        accepted = FALSE;
        return true;
    }
    accepted = TRUE;
    if (id != 121)
        return true;
    uint32_t mask = 0;
    {
        auto lock = session->LockState();
        const QList<GAS_LIMITS>& rows = session->State().gasLimits;
        const int row = int(m_ChannelRows[dataRow]);
        if (row >= rows.size())
            return true;
        mask = rows[row].channelMask;
    }
    const int index = ScalePointIndex(mask);
    if (index < 0)
        return true;
    // The scale point is an unsigned 16-bit word of the shown value times the channel's scale,
    // so every value the cell can show can be typed back; one that does not fit is refused (the
    // editor keeps it) instead of wrapping around.
    const double scale = session->GetScale(mask);
    double value = 0;
    if (!ReadFieldValue(this, text, 0, 65535.0 / scale, value)) {
        accepted = FALSE;
        return true;
    }
    const auto stored = uint16_t(std::min(ScaledTypedValue(value, scale), 65535.0));
    auto lock = session->LockState();
    session->State().settings.setU16(DEVICE_SETTINGS::ScalePoints + 2 * size_t(index), stored);
    return true;
}
