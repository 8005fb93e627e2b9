#pragma once
// CGroupInfoDlg, the information window of group operations, built from template 162
// "Информация" (rich edit 1290), and the lines a run writes in it: a line per detector (the
// time in grey, the serial number in black bold, then what happened) and a run's closing line
// in blue. Every line scrolls the edit to its end. What a line says, and when the window
// shows, the group operations decide (CGroupOperations); the window only lays the lines out.
//
// Threads: user-interface thread only.

#include "platform/WinTypes.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QTextEdit;

class CGroupInfoDlg : public QDialog {
public:
    // The colours of the lines' parts.
    static constexpr COLORREF Green = 0x3CA24E;
    static constexpr COLORREF Red = 0x0000FF;
    static constexpr COLORREF Blue = 0xFF0000;
    static constexpr COLORREF Orange = 0x4080FF;
    static constexpr COLORREF Black = 0x000000;

    // What sets a line's time off from its text: four blanks on the lines of commands, three on
    // those of procedures.
    enum class LineKind { Command, Procedure };

    explicit CGroupInfoDlg(QWidget* parent);

    // A command's line: " - name - ", why in red before the result (empty for none), and
    // "Выполнено" in green or "Ошибка" in red.
    void AppendCommandLine(uint32_t serial, const QString& name, bool success, const QString& why);
    // A procedure's line: why in its colour (empty for none), then the text in its own.
    void AppendProcedureLine(uint32_t serial, const QString& why, COLORREF whyColour, const QString& text,
                             COLORREF colour);
    // The line of a reader a run left out: the text in black.
    void AppendLeftOutLine(LineKind kind, uint32_t serial, const QString& text);
    // A run's closing line: a blank line, the time, and the text in blue (its line ends are
    // the caller's).
    void AppendSummaryLine(LineKind kind, const QString& text);

    QTextEdit* m_edit;

private:
    // A detector's line begins with the time in grey, set off by the gap, and the detector's
    // serial number in black bold.
    void AppendLineStart(LineKind kind, uint32_t serial);
};
