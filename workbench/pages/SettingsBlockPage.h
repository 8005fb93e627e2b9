#pragma once
// CMVSettingsDlg, the settings-block page (page 3, template 903; manufacturer mode only): the
// detector's settings block as a two-column table of parameter names and values, written back
// whole with SetSettingsByte, and the alarm tests of threshold 1 and threshold 2.
//
// The rows of the table depend on the detector: the old settings layout (firmware below 27)
// ends with Flash_Write_Time, Task_Latency and StopTime; later firmware shows the conversion
// coefficients and the NFC time-outs, then one group of rows per firmware feature.
// SettingsRows() builds that list from a settings block and the detector's identity without a
// widget (SettingsRows.h), so that the snapshot report lists the same rows.
//
// "Задать" does nothing before the settings were read (and stays disabled meanwhile). It reads
// every value cell through the typed-value rule: one cell that holds no number of its field's
// range refuses the whole block (after the message), and nothing is stored or sent. The cells
// go to the fields of the rows the table shows; when the detector's layout no longer matches
// them (another firmware answered meanwhile), nothing is stored and the table is rebuilt.
//
// Typing: only the digits, '.' and the editing keys reach the page's controls (the table's
// edit box included); every other character typed anywhere on the page is dropped.
//
// Threads: user-interface thread only.

#include "workbench/base/MVPage.h"
#include "workbench/base/SettingsRows.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

class CGridCtrl;
class QPushButton;

class CMVSettingsDlg : public CMVPage {
    Q_OBJECT
public:
    CMVSettingsDlg();

    BOOL OnCommandDone(CNFC_Command* command) override;
    void OnActivatePage() override;

    // The rows of the table for a detector of that identity; ch4GasName is the CH4 channel's
    // gas name, which names the fourth scale point.
    static QList<SETTINGS_ROW> SettingsRows(const DeviceIdentity& identity, const QString& ch4GasName)
    {
        return SettingsRowsOf(identity, ch4GasName);
    }
    // The value text of a row's field in the block.
    static QString RowValueText(const DEVICE_SETTINGS& settings, const SETTINGS_ROW& row)
    {
        return SettingsRowValueText(settings, row);
    }
    // The range of values a row's field takes.
    static void RowRange(const SETTINGS_ROW& row, int64_t& minimum, int64_t& maximum)
    {
        SettingsRowRange(row, minimum, maximum);
    }
    // Stores a value (within RowRange) into the row's field with the field's width.
    static void StoreRowValue(DEVICE_SETTINGS& settings, const SETTINGS_ROW& row, int64_t value)
    {
        StoreSettingsRowValue(settings, row, value);
    }

    // Drops typed characters other than digits and '.' aimed at the page or its children.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The name/value table (1239).
    CGridCtrl* Table() const { return m_grid; }
    const QList<SETTINGS_ROW>& ShownRows() const { return m_rows; }

protected:
    void BuildControls() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool SettingsRead() const;
    void RebuildTable();
    void OnSend();

    CGridCtrl* m_grid = nullptr;      // 1239
    QPushButton* m_send = nullptr;    // 1241
    QList<SETTINGS_ROW> m_rows;       // the rows the table shows, in order
};
