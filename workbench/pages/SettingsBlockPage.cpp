/*
 * Shows a detector's settings block as a table of names and values and sends the edited values
 * back. A successful GetSettings answer makes OnCommandDone rebuild the table from a copy of the
 * session's block, and m_rows remembers which field each value cell stands for. OnSend walks the
 * same list to turn the cells back into fields, so the cells and m_rows have to change together.
 * The session's state is touched under LockState, which is released before a command is posted or
 * a message is shown.
 */
#include "workbench/pages/SettingsBlockPage.h"

#include "framework/core/LanguageTable.h"
#include "framework/ui/MessageBox.h"
#include "framework/ui/Window.h"
#include "link/CommandCatalogue.h"
#include "link/NfcDevice.h"
#include "workbench/base/AppDialogs.h"
#include "workbench/base/TypedValue.h"
#include "workbench/base/WorkbenchGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The table was rebuilt for a changed layout and the typed values were not sent.
constexpr unsigned kStringLayoutChanged = 13602;

constexpr int kGridId = 1239;

// The characters the page lets through: the digits, the point and Backspace. Keys that type
// no printable character (arrows, Enter, Tab, Escape, shortcuts with Ctrl) are not typing.
bool IsAllowedTyping(const QString& text)
{
    // An empty text passes, so keys that type nothing and input-method events that commit nothing
    // go through. One refused character refuses the whole text: "12" passes, "12a" and "-5" do
    // not.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;   // a control character: an editing key, not typed text
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

}  // namespace

CMVSettingsDlg::CMVSettingsDlg() : CMVPage("CMVSettingsDlg", 903, 150) {}

// ---- Controls --------------------------------------------------------------------------------------

void CMVSettingsDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    m_grid = new CGridCtrl(this);
    AddTemplateControl(m_grid, kGridId);
    m_grid->m_bIndexColumn = FALSE;
    m_grid->m_bEditable = TRUE;
    m_grid->m_Captions = {LoadStr(154), LoadStr(155)};
    layout->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, int id) {
        auto* b = new QPushButton(text, this);
        AddTemplateControl(b, id);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* get = button(QStringLiteral("Получить"), 1240);
    m_send = button(QStringLiteral("Задать"), 1241);
    QPushButton* test1 = button(QStringLiteral("Тест Порог1"), 1242);
    QPushButton* test2 = button(QStringLiteral("Тест Порог2"), 1243);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* phases = NewPlainLabel(QStringLiteral("LEDR_PWM -> BEEP_ON/VIBRO_ON -> LED_ALARM_TIME -> LEDR_PWM -> "
                                             "LED_ALARM_TIME -> ALARM_OFF -> BEEP_OFF_TIMEOUT -> ALARM_TIMEOUT"),
                              this);
    phases->setWordWrap(true);
    AddTemplateControl(phases);
    layout->addWidget(phases);

    connect(get, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings); });
    connect(m_send, &QPushButton::clicked, this, [this]() { OnSend(); });
    connect(test1, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::TestAlarm1); });
    connect(test2, &QPushButton::clicked, this, [this]() { m_pDevice->PostCommand(m_detector, NfcCmd::TestAlarm2); });

    m_send->setEnabled(false);
    m_grid->Refresh();
    // Typing anywhere on the page, editors that the table makes later included.
    FilterEventsBelow({QEvent::KeyPress, QEvent::InputMethod});
}

// Returning true swallows the event before the watched control sees it. An input-method event is
// judged by its committed text, as it types without a key press. Events of other widgets, and
// those that pass, go on to the base page.
bool CMVSettingsDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::InputMethod) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget)) {
            const QString text = type == QEvent::KeyPress ? static_cast<QKeyEvent*>(event)->text()
                                                          : static_cast<QInputMethodEvent*>(event)->commitString();
            if (!IsAllowedTyping(text))
                return true;
        }
    }
    return CMVPage::eventFilter(watched, event);
}

void CMVSettingsDlg::showEvent(QShowEvent* event)
{
    // The page can be shown without a session, and SettingsRead() uses m_pDevice unchecked, hence
    // the test before it.
    CMVPage::showEvent(event);
    if (m_pDevice)
        m_send->setEnabled(SettingsRead());
}

void CMVSettingsDlg::resizeEvent(QResizeEvent* event)
{
    // A resize can come before BuildControls has made the table.
    CMVPage::resizeEvent(event);
    if (m_grid)
        m_grid->Refresh();   // the two columns share the new width
}

// ---- Page interface --------------------------------------------------------------------------------

bool CMVSettingsDlg::SettingsRead() const
{
    auto lock = m_pDevice->LockState();
    return m_pDevice->State().settings.u8(DEVICE_SETTINGS::SettingsRead) != 0;
}

void CMVSettingsDlg::OnActivatePage()
{
    // Reads only when the session holds no settings yet, so coming back to the page neither
    // repeats the read nor replaces values typed but not sent.
    if (!SettingsRead())
        m_pDevice->PostCommand(m_detector, NfcCmd::GetSettings);
}

BOOL CMVSettingsDlg::OnCommandDone(CNFC_Command* command)
{
    // A failed read or the answer to another command leaves the table alone, and with it what the
    // user has typed.
    if (command && command->result == 1 && command->code == NfcCmd::GetSettings) {
        RebuildTable();
        m_send->setEnabled(SettingsRead());
    }
    return TRUE;
}

void CMVSettingsDlg::RebuildTable()
{
    const QString ch4 = m_pDevice->GetGasName(4);
    DEVICE_SETTINGS settings;
    DeviceIdentity identity;
    {
        // Block and identity are copied under one lock, so that the rows built from the identity
        // fit the values shown beside them.
        auto lock = m_pDevice->LockState();
        settings = m_pDevice->State().settings;
        identity = m_pDevice->State().identity;
    }
    m_rows = SettingsRows(identity, ch4);
    // The cells run name, value, name, value: the value of row i is cell 2 * i + 1, so row 3 has
    // its value in cell 7. OnSend relies on this.
    m_grid->m_Cells.clear();
    for (const SETTINGS_ROW& row : m_rows)
        m_grid->m_Cells << row.name << RowValueText(settings, row);
    m_grid->Refresh();
}

void CMVSettingsDlg::OnSend()
{
    if (!SettingsRead())
        return;
    // Closes an open cell editor first, so that its text is in m_Cells when the cells are read
    // below.
    m_grid->EndEdit(TRUE);
    // The n-th value cell belongs to the n-th row shown; a detector whose layout has changed
    // since (its rows differ) would get the values in the wrong fields.
    const QString ch4 = m_pDevice->GetGasName(4);
    QList<SETTINGS_ROW> rows;
    {
        auto lock = m_pDevice->LockState();
        rows = SettingsRows(m_pDevice->State().identity, ch4);
    }
    if (rows != m_rows) {
        RebuildTable();
        AppMessageBox(this, LoadStr(kStringLayoutChanged), MB_OK | MB_ICONWARNING);
        return;
    }
    // The values are gathered before the first one is stored, so a refused cell leaves the block
    // untouched. The lock is not held here, because a refused cell brings up a message.
    QList<int64_t> values;
    for (int i = 0; i < m_rows.size(); ++i) {
        int64_t minimum = 0;
        int64_t maximum = 0;
        RowRange(m_rows[i], minimum, maximum);
        int64_t value = 0;
        if (!ReadFieldInteger(this, m_grid->m_Cells.value(2 * i + 1), minimum, maximum, value))
            return;
        values.append(value);
    }
    {
        auto lock = m_pDevice->LockState();
        DEVICE_SETTINGS& settings = m_pDevice->State().settings;
        for (int i = 0; i < m_rows.size(); ++i)
            StoreRowValue(settings, m_rows[i], values[i]);
    }
    m_pDevice->SendSettings(m_detector);
}
