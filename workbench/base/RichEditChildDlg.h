#pragma once
// CRichEditChildDlg, the log pane of one reader set, built from template 166: rich edit 1290
// filling the pane, which the layout manager keeps filling it. The edit keeps a bounded number
// of lines. The main window makes one per reader set and places it; the set owns it.
//
// While the pane is hidden (not the selected reader's), the lines it gets wait in the pane and
// go into the edit in one go, in their order and colours, when it is shown again: laying out
// text nobody sees took most of the interface thread while eight readers logged at once.
// Whoever reads the edit's text of a hidden pane calls FlushLines first.
//
// Threads: user-interface thread only.

#include "framework/ui/ControlHelpers.h"
#include "framework/ui/DialogLayout.h"
#include "platform/WinTypes.h"

#include <QList>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

class CRichEditChildDlg : public QWidget {
public:
    explicit CRichEditChildDlg(QWidget* parent);
    // Appends the line (a line end is added) in its colour, scrolled to the end.
    void AppendLine(const QString& text, COLORREF colour);
    // Appends the lines kept while hidden.
    void FlushLines();
    QPlainTextEdit* m_edit;
    CDialogLayout m_layout;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<RichTextRun> m_pending;   // at most the edit's line limit, the newest
};
