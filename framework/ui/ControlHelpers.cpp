/*
 * Fills and reads item controls by a number kept with each item, appends coloured text to log
 * panes, saves and restores window sizes, and opens folders and URLs. Item numbers are stored as
 * qlonglong variants and read back through one converter, so an add and a later search compare
 * like with like. Both kinds of log pane insert through one document routine, then place the
 * cursor and the scroll bar. Window sizing runs from the screen, through the frame margins, to the
 * room left for the client area. The folder picker and shell opener persist between calls, and the
 * default service runs while they are empty.
 */
#include "framework/ui/ControlHelpers.h"

#include "framework/core/Profile.h"
#include "framework/ui/FileDialogs.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <type_traits>

namespace {

// The static is built on the first call and returned by reference, so SetFolderPicker replaces it
// in place. An empty function means that the built-in chooser is used.
FolderPicker& Picker()
{
    static FolderPicker picker;
    return picker;
}

ShellOpener& Opener()
{
    static ShellOpener opener;
    return opener;
}

// Data that is missing or does not convert to a number reads as 0, not as the -1 that stands for
// "none". A search for 0 therefore also finds items that were added without data.
LPARAM DataOf(const QVariant& v)
{
    bool ok = false;
    const qlonglong d = v.toLongLong(&ok);
    return ok ? LPARAM(d) : LPARAM(0);
}

// Inserts at the end of the document without an undo step; only the new text takes the format.
void InsertAtEnd(QTextCursor& cursor, const QString& text, COLORREF color, bool bold)
{
    // CR LF pairs must go first: replacing single CRs first would turn each pair into two line
    // breaks. "a\r\nb\rc" becomes three lines, a, b and c.
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A move lays out the block the cursor leaves; after an insert the cursor is at the end
    // already, and a move per run would lay out every appended line once more.
    if (!cursor.atEnd())
        cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(ToQColor(color));
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    cursor.insertText(normalised, format);
}

// The runs in one edit: the document's views lay out the new text once, at the end.
void AppendRunsToDocument(QTextDocument* doc, const QList<RichTextRun>& runs)
{
    // Switching undo off also clears the document's undo history, so earlier edits cannot be
    // undone after an append. The previous setting is put back once the edit block is closed.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (const RichTextRun& run : runs)
        InsertAtEnd(cursor, run.text, run.colour, run.bold);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

void AppendToDocument(QTextDocument* doc, const QString& text, COLORREF color, bool bold)
{
    AppendRunsToDocument(doc, {RichTextRun{text, color, bold}});
}

// The block that should be the first visible one after a scrolling append.
int ScrollTargetBlock(const QTextDocument* doc)
{
    // Blocks count from 0, so with 20 blocks the result is 13 and blocks 13 to 19 are the last
    // seven. With seven blocks or fewer it is 0, the top of the document.
    return std::max(0, doc->blockCount() - 7);
}

// Where the view shows fewer lines than the seven the rule above counts on (a log pane on a
// laptop's window), the first visible line of the rule leaves the last lines below the view:
// it moves down until the last line of text stands whole in the view. A text that ends with a
// line end leaves an empty line after it, which may stay below. A QPlainTextEdit's bar counts
// lines, a QTextEdit's pixels.
template <typename Edit>
void KeepLastLineInView(Edit* edit)
{
    QTextBlock last = edit->document()->lastBlock();
    if (last.text().isEmpty() && last.previous().isValid())
        last = last.previous();
    // The end of the block is measured, not its start, because a wrapped block covers several
    // lines on the screen and its last one has to be in view.
    QTextCursor at(last);
    at.movePosition(QTextCursor::EndOfBlock);
    QScrollBar* bar = edit->verticalScrollBar();
    const int viewBottom = edit->viewport()->rect().bottom();
    while (bar->value() < bar->maximum()) {
        const int below = edit->cursorRect(at).bottom() - viewBottom;
        if (below <= 0)
            return;
        bar->setValue(bar->value() + (std::is_same_v<Edit, QPlainTextEdit> ? 1 : below));
    }
}

} // namespace

int AddComboString(QComboBox* combo, const QString& text, LPARAM data, bool select)
{
    if (!combo)
        return -1;
    // The platform's box selects nothing when a text is added; Qt's selects the first entry of
    // an empty box by itself.
    const bool noSelection = combo->currentIndex() < 0;
    combo->addItem(text, QVariant::fromValue<qlonglong>(data));
    if (noSelection && !select)
        combo->setCurrentIndex(-1);
    // A sorted box places the text at its sorted position: find the entry just added.
    int index = combo->count() - 1;
    // Text and data must both match, since either alone may occur twice. The search runs from the
    // end, so among identical entries the last one is taken.
    for (int i = combo->count() - 1; i >= 0; --i) {
        if (combo->itemText(i) == text && DataOf(combo->itemData(i)) == data) {
            index = i;
            break;
        }
    }
    if (select)
        combo->setCurrentIndex(index);
    return index;
}

bool SelectComboItemByData(QComboBox* combo, LPARAM data)
{
    if (!combo)
        return false;
    for (int i = 0; i < combo->count(); ++i) {
        if (DataOf(combo->itemData(i)) == data) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    // Index -1 clears the old selection, so a failed search does not leave an unrelated item
    // current.
    combo->setCurrentIndex(-1);
    return false;
}

LPARAM GetComboSelectedData(QComboBox* combo, bool useSelection)
{
    if (!combo)
        return -1;
    if (useSelection || !combo->isEditable()) {
        const int index = combo->currentIndex();
        // A stored value of -1 cannot be told apart from "nothing selected" here.
        return index < 0 ? -1 : DataOf(combo->itemData(index));
    }
    const QString text = combo->lineEdit() ? combo->lineEdit()->text() : combo->currentText();
    // MatchFixedString compares the whole text without regard to case; of several matching items
    // the first one counts.
    const int index = combo->findText(text, Qt::MatchFixedString);
    return index < 0 ? -1 : DataOf(combo->itemData(index));
}

int AddListString(QListWidget* list, const QString& text, LPARAM data, bool select)
{
    if (!list)
        return -1;
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    list->addItem(item);
    // The row is asked for after the insert because a sorting list may place the item somewhere
    // other than at the end.
    const int index = list->row(item);
    if (select) {
        const auto mode = list->selectionMode();
        // In these two modes the item joins the existing selection and the current row stays where
        // it is. In the other modes making the row current also selects it.
        if (mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection)
            item->setSelected(true);
        else
            list->setCurrentRow(index);
    }
    return index;
}

int FindListItemByData(const QListWidget* list, LPARAM data)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->count(); ++i) {
        if (DataOf(list->item(i)->data(Qt::UserRole)) == data)
            return i;
    }
    return -1;
}

void GetListSelectedData(const QListWidget* list, QList<UINT>& data)
{
    if (!list)
        return;
    // The rows are gathered before the output is touched, which is what leaves the caller's array
    // unchanged when nothing is selected. Otherwise its old contents are replaced, and each value
    // is narrowed to UINT, so -1 arrives as the largest UINT.
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isSelected())
            rows.append(i);
    }
    if (rows.isEmpty())
        return;
    data.resize(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        data[i] = UINT(DataOf(list->item(rows[i])->data(Qt::UserRole)));
}

bool InsertTabItemUtf8(QTabBar* tabs, int position, const QByteArray& utf8Caption, LPARAM data)
{
    return InsertTabItemUtf8(tabs, position, QString::fromUtf8(utf8Caption), data);
}

bool InsertTabItemUtf8(QTabBar* tabs, int position, const QString& caption, LPARAM data)
{
    if (!tabs)
        return false;
    // Qt appends the tab when the position is out of range, so the data must go to the index it
    // returns, not to the position asked for.
    const int index = tabs->insertTab(position, caption);
    tabs->setTabData(index, QVariant::fromValue<qlonglong>(data));
    return true;
}

LPARAM GetTabItemData(const QTabBar* tabs, int index)
{
    if (index == -1 || !tabs || index < 0 || index >= tabs->count())
        return -1;
    return DataOf(tabs->tabData(index));
}

bool SetWindowTextUtf8(QWidget* window, const QByteArray& utf8Text)
{
    return SetWindowTextUtf8(window, QString::fromUtf8(utf8Text));
}

// The result is true for a null window as well, so it does not tell whether a text was set.
bool SetWindowTextUtf8(QWidget* window, const QString& text)
{
    if (window)
        SetWidgetText(window, text);
    return true;
}

QString GetWindowTextSafe(const QWidget* window)
{
    return window ? GetWidgetText(window) : QString();
}

void GetDlgItemRect(int id, const QWidget* parent, RECT& rect)
{
    const QWidget* child = GetDlgItem(parent, id);
    if (!child)
        return;
    // A widget's geometry is relative to its direct parent. For a control inside a container the
    // corner is mapped up to the dialog: a control at (5, 5) in a group at (10, 20) gives (15,
    // 25).
    QRect r = child->geometry();
    if (child->parentWidget() != parent)
        r.moveTopLeft(child->parentWidget()->mapTo(parent, r.topLeft()));
    rect = FromQRect(r);
}

void EnableChildWindows(QWidget* parent, bool enable, int exceptId)
{
    if (!parent)
        return;
    // Dialogs owned by the parent are direct children too, so windows are skipped in both passes.
    // Disabling a child also disables the widgets inside it.
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (!child->isWindow())
            child->setEnabled(enable);
    }
    if (exceptId != -1) {
        // This pass has to follow the general one, which would otherwise overwrite the exception.
        // Every direct child with that id gets the opposite state.
        for (QWidget* child : children) {
            if (!child->isWindow() && GetDlgCtrlID(child) == exceptId)
                child->setEnabled(!enable);
        }
    }
}

void AppendRichText(QTextEdit* edit, const QString& text, COLORREF color, bool bold, bool scroll)
{
    if (!edit)
        return;
    QScrollBar* bar = edit->verticalScrollBar();
    // Setting the cursor at the end scrolls the view to it, so the old position is kept here for
    // callers that do not want scrolling.
    const int before = bar->value();
    AppendToDocument(edit->document(), text, color, bold);
    QTextCursor end = edit->textCursor();
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    if (scroll) {
        // This view scrolls in pixels, so the target block's top in the document layout becomes
        // the bar's value.
        const QTextBlock block = edit->document()->findBlockByNumber(ScrollTargetBlock(edit->document()));
        bar->setValue(int(edit->document()->documentLayout()->blockBoundingRect(block).top()));
        KeepLastLineInView(edit);
    } else {
        bar->setValue(before);
    }
}

void AppendRichText(QPlainTextEdit* edit, const QString& text, COLORREF color, bool bold, bool scroll)
{
    AppendRichText(edit, QList<RichTextRun>{RichTextRun{text, color, bold}}, scroll);
}

void AppendRichText(QPlainTextEdit* edit, const QList<RichTextRun>& runs, bool scroll)
{
    if (!edit || runs.isEmpty())
        return;
    QScrollBar* bar = edit->verticalScrollBar();
    const int before = bar->value();
    AppendRunsToDocument(edit->document(), runs);
    QTextCursor end = edit->textCursor();
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    // A plain-text view scrolls by blocks: its bar's value is the first visible block.
    bar->setValue(scroll ? ScrollTargetBlock(edit->document()) : before);
    if (scroll)
        KeepLastLineInView(edit);
}

void CreateFontByFace(QFont& font, int height, const QString& faceName)
{
    LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = 204;
    // The name is cut to LF_FACESIZE - 1 characters so that the copy below stays within the
    // record's fixed array.
    const QByteArray face = faceName.left(LF_FACESIZE - 1).toLatin1();
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    font = ToQFont(lf);
    // The record holds a shortened Latin-1 name, so the full face name is set again on the
    // finished font.
    font.setFamily(faceName);
}

// Minimised is tested first because Qt counts a minimised window as visible, and the second test
// would pass it by. Showing comes before raising and activating, which need a window on the
// screen.
void BringWindowToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
}

int WindowFrameAndCaptionHeight(const QWidget* window)
{
    if (!window)
        return 0;
    const int extra = window->frameGeometry().height() - window->geometry().height();
    if (extra > 0)
        return extra;
    // No frame is known yet (not shown, or no window manager): the style's caption and frame.
    const QStyle* style = window->style();
    return style->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth);
}

int WindowTitleWidth(const QWidget* window)
{
    if (!window)
        return 0;
    // The title is measured in the bold font Qt keeps for MDI title bars. With a style caption of
    // 24 the button size is raised to 28, and the extra room is 4 * 28 + 2 * 16 = 144 pixels.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // The icon and three caption buttons (minimise, maximise, close), each about a caption's
    // height wide (desktops draw them larger than the style's caption), and the frame and the
    // title's padding on both sides.
    const QStyle* style = window->style();
    const int button = std::max(style->pixelMetric(QStyle::PM_TitleBarHeight), 28);
    const int room = 4 * button + 2 * 16;
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + room;
}

void SaveWindowPlacement(const QWidget* window, const QString& section)
{
    if (!window || window->isMinimized())
        return;
    const bool maximized = window->isMaximized();
    const bool visible = window->isVisible();
    WriteProfileInt(section, QStringLiteral("Maximized"), maximized ? 1 : 0);
    WriteProfileInt(section, QStringLiteral("Visible"), visible ? 1 : 0);
    // For a maximised window this is the size it returns to, not the screen-filling one. The
    // current size stands in when the window is maximised but hidden or has no usable normal size.
    QSize size = window->normalGeometry().size();
    if ((maximized && !visible) || !size.isValid() || size.isEmpty())
        size = window->size();
    WriteProfileInt(section, QStringLiteral("cx"), size.width());
    WriteProfileInt(section, QStringLiteral("cy"), size.height());
}

void RestoreWindowPlacement(QWidget* window, const QString& section)
{
    if (!window)
        return;
    const int cx = GetProfileInt(section, QStringLiteral("cx"), 0);
    const int cy = GetProfileInt(section, QStringLiteral("cy"), 0);
    const int maximized = GetProfileInt(section, QStringLiteral("Maximized"), 0);
    const int visible = GetProfileInt(section, QStringLiteral("Visible"), 0);
    // Missing entries read as 0 and leave the size alone. With a frame and caption of 30 pixels, a
    // stored height of 40 is ignored and 41 is accepted.
    if (cx != 0 && cy != 0 && cy > WindowFrameAndCaptionHeight(window) + 10) {
        // A size kept on a larger screen, or on one that is gone, would put the frame's edges
        // and caption buttons off this one.
        const QSize room = ScreenRoomForWindow(window);
        window->resize(std::min(cx, room.width()), std::min(cy, room.height()));
    }
    // Maximising comes after the resize, so that the restored size is the one the window goes back
    // to.
    if (maximized && visible)
        window->showMaximized();
}

QScreen* ScreenOfWindow(const QWidget* window)
{
    if (!window)
        return QGuiApplication::primaryScreen();
    const QRect frame = window->frameGeometry();
    // No screen is found when the centre lies off the desktop or in a gap between monitors; the
    // window's own screen is tried next.
    if (QScreen* under = QGuiApplication::screenAt(frame.center()))
        return under;
    QScreen* given = window->screen();
    if (given && given->geometry().intersects(frame))
        return given;
    return QGuiApplication::primaryScreen();
}

QMargins WindowFrameMargins(const QWidget* window)
{
    if (!window)
        return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // Frame and client rectangles both use Qt's inclusive right and bottom edges, so the
    // differences are exact widths.
    const QMargins known(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
    if (window->isVisible() && !known.isNull())
        return known;
    const QStyle* style = window->style();
    // The side is at least one pixel. A style with a caption of 24 and a frame of 2 gives margins
    // of 2 left, 26 top, 2 right and 2 bottom.
    const int side = std::max(style->pixelMetric(QStyle::PM_DefaultFrameWidth), 1);
    return QMargins(side, style->pixelMetric(QStyle::PM_TitleBarHeight) + side, side, side);
}

QSize ScreenRoomForWindow(const QWidget* window)
{
    const QScreen* screen = ScreenOfWindow(window);
    // Qt's largest widget size acts as "no limit", so callers can take the minimum without a
    // special case.
    if (!window || !screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QRect area = screen->availableGeometry();
    const QMargins m = WindowFrameMargins(window);
    // An area of 1920 x 1040 with margins 2, 26, 2, 2 leaves 1916 x 1012 for the client. The
    // minimum size wins below, even if the frame then exceeds the area.
    const QSize room(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    return room.expandedTo(window->minimumSize());
}

void KeepWindowOnScreen(QWidget* window, bool move)
{
    if (!window || window->isMaximized() || window->isFullScreen() || window->isMinimized())
        return;
    const QSize room = ScreenRoomForWindow(window);
    const QSize size = window->size().boundedTo(room);
    if (size != window->size())
        window->resize(size);
    if (!move)
        return;
    const QScreen* screen = ScreenOfWindow(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins m = WindowFrameMargins(window);
    // The frame is computed from the size just requested, because the window system may apply the
    // resize later and frameGeometry could still be the old one.
    const QSize frameSize = size.grownBy(m);
    const QPoint at = window->frameGeometry().topLeft();
    // The + 1 makes up for QRect's inclusive edges: in an area 1920 wide starting at 0, an
    // 800-wide frame at x 1500 moves to 1120. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp does not allow; a frame too large for the area aligns
    // with its top left.
    const QPoint inside(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - frameSize.width())),
                        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frameSize.height())));
    if (inside != at)
        window->move(inside);
}

bool BrowseForFolder(QString& result, QWidget* owner, const QString& title, const QString& initialFolder)
{
    QString chosen;
    // A replacement picker takes the place of the built-in chooser entirely; an empty answer from
    // either counts as cancel and leaves result as it was.
    if (Picker())
        chosen = Picker()(owner, title, initialFolder);
    else
        chosen = ChooseExistingFolder(owner, title, initialFolder);
    if (chosen.isEmpty())
        return false;
    result = chosen.left(260);
    return true;
}

bool PrepareFolderChooser(QWidget* window)
{
    // With a picker installed, the built-in chooser is not prepared at all.
    return Picker() || PrepareChooser(ChooserKind::Folder, window);
}

void OpenFolderInShell(const QString& folder, QWidget* owner)
{
    (void)owner;
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    OpenUrlInShell(QUrl::fromLocalFile(path));
}

void SetFolderPicker(FolderPicker picker)
{
    Picker() = std::move(picker);
}

void SetShellOpener(ShellOpener opener)
{
    Opener() = std::move(opener);
}

bool OpenUrlInShell(const QUrl& url)
{
    // The replacement's own answer is returned, with no second try through QDesktopServices if it
    // reports failure.
    if (Opener())
        return Opener()(url);
    return QDesktopServices::openUrl(url);
}
