#pragma once
// The chores every dialog does with its controls: filling and reading combo boxes, list boxes
// and tab bars by item data, setting texts given in UTF-8, appending coloured lines to a log
// pane, enabling a dialog's children as a group, remembering a main window's size in the
// profile, raising a window, choosing and opening folders, and making a font by face name.
//
// Item data is the word a control keeps beside each item (Qt::UserRole); -1 stands for
// "none" in the results, as it does for the callers.
//
// Threads: user-interface thread only; the helpers keep no state of their own except the
// replaceable folder-picker and shell hooks, which are set once at start-up (or by tests).

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QMargins>
#include <QString>
#include <QUrl>

#include <functional>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QTabBar;
class QTextEdit;
class QScreen;
class QWidget;

// Combo boxes.
// Adds the text and its item data; with select, makes it the current item. Returns its index.
int AddComboString(QComboBox* combo, const QString& text, LPARAM data, bool select = false);
// Selects the first item (from index 0) that carries the data; when none does, clears the
// selection and returns false.
bool SelectComboItemByData(QComboBox* combo, LPARAM data);
// With useSelection, or for a box without an edit field: the current item's data, -1 when
// nothing is selected. For an editable box: the data of the item whose text equals the edit
// text (case ignored), -1 when no item has that text.
LPARAM GetComboSelectedData(QComboBox* combo, bool useSelection = false);

// List boxes.
// Adds the text and its data; with select, selects it (added to the selection in a
// multiple-selection box, the only selection otherwise). Returns its index.
int AddListString(QListWidget* list, const QString& text, LPARAM data, bool select = false);
// The first index (from 0) whose data equals the value; -1 when none.
int FindListItemByData(const QListWidget* list, LPARAM data);
// The data of the selected items, in index order. With nothing selected the array is left
// exactly as it was passed.
void GetListSelectedData(const QListWidget* list, QList<UINT>& data);

// Tab bars.
// Inserts a tab with the UTF-8 caption and item data at the position; true.
bool InsertTabItemUtf8(QTabBar* tabs, int position, const QByteArray& utf8Caption, LPARAM data);
// The same for a caption already decoded (LoadStrUtf8 gives a QString).
bool InsertTabItemUtf8(QTabBar* tabs, int position, const QString& caption, LPARAM data);
// The item data of the tab; -1 for index -1 (the bar is not asked) or a tab that does not exist.
LPARAM GetTabItemData(const QTabBar* tabs, int index);

// Window texts, rectangles and groups.
// Sets the text given in UTF-8; a null window changes nothing. True.
bool SetWindowTextUtf8(QWidget* window, const QByteArray& utf8Text);
bool SetWindowTextUtf8(QWidget* window, const QString& text);
// The window's text; empty for a null window.
QString GetWindowTextSafe(const QWidget* window);
// The rectangle of the control with that id in the parent's client coordinates; left as it
// was when the parent has no such control.
void GetDlgItemRect(int id, const QWidget* parent, RECT& rect);
// Enables or disables every direct child of the parent; then, unless exceptId is -1, gives the
// child with that id the opposite state. A null parent does nothing.
void EnableChildWindows(QWidget* parent, bool enable, int exceptId = -1);
// Appends text in the colour (COLORREF), bold or not, at the end of a log pane, without an
// undo step; only the new text takes the format. With scroll, the view moves so that the first
// visible line is the seventh line from the end, or further down where the view shows fewer
// lines, so that the last line of text stands whole in it. CR LF becomes a line break.
void AppendRichText(QTextEdit* edit, const QString& text, COLORREF color, bool bold, bool scroll);
void AppendRichText(QPlainTextEdit* edit, const QString& text, COLORREF color, bool bold, bool scroll);
// One piece of a log pane's text in its colour and weight.
struct RichTextRun {
    QString text;
    COLORREF colour = 0;
    bool bold = false;
};
// As AppendRichText for each run in turn, but in one edit of the document, and the cursor and
// the view placed once, after the last run; an empty list changes nothing.
void AppendRichText(QPlainTextEdit* edit, const QList<RichTextRun>& runs, bool scroll);
// A font of that face, normal weight, with the height in logical units as the stored font
// records have it (negative: character height in pixels; positive: cell height).
void CreateFontByFace(QFont& font, int height, const QString& faceName);

// Windows, folders and the shell.
// Shows the window if hidden, restores it if minimised, raises and activates it. (Desktops may
// refuse to hand over the focus without user input; the window is raised all the same.)
void BringWindowToFront(QWidget* window);
// Writes "Maximized", "Visible", "cx" and "cy" of the window into the profile section; a
// minimised window writes nothing. The sizes are the window's normal client size.
void SaveWindowPlacement(const QWidget* window, const QString& section);
// Reads them back: resizes the window (never moves it) when cx and cy are non-zero and cy is
// greater than the frame and caption height + 10, but never larger than its screen's available
// area holds with its frame (ScreenRoomForWindow); shows it maximised when Maximized and Visible
// are both set.
void RestoreWindowPlacement(QWidget* window, const QString& section);
// The screen a window is on: the one under its frame's centre, else the one it was given when
// that still holds part of the frame, else the primary screen (its screen is gone).
QScreen* ScreenOfWindow(const QWidget* window);
// The margins of the window's frame: the window system's once it has framed the window, else
// the style's caption and frame.
QMargins WindowFrameMargins(const QWidget* window);
// The largest size the window may take so that its frame lies within its screen's available
// area (never below its minimum size).
QSize ScreenRoomForWindow(const QWidget* window);
// Makes the frame of a window that is neither maximised nor full-screen lie within its screen's
// available area: a window larger than the area shrinks to it; with move, a frame that sticks
// out is moved inside (a window not shown yet keeps its position: it is placed when shown).
void KeepWindowOnScreen(QWidget* window, bool move);
// The height of the window's frame and caption, for the rule above.
int WindowFrameAndCaptionHeight(const QWidget* window);
// The width a window needs for its whole title in its caption bar: the title in the caption's
// bold font, with room for the icon and the caption's buttons. The desktop draws the caption
// and cuts a title that does not fit with an ellipsis.
int WindowTitleWidth(const QWidget* window);
// Lets the user pick a folder, starting at initialFolder; true and the folder in result when one
// was chosen, false (result untouched) on cancel.
bool BrowseForFolder(QString& result, QWidget* owner, const QString& title, const QString& initialFolder);
// Makes BrowseForFolder's chooser ready ahead of its first use, a step a call (see
// PrepareChooser); true once it is ready, at once while a folder picker replaces it.
bool PrepareFolderChooser(QWidget* window);
// Opens the folder in the desktop's file manager; a failure is not reported.
void OpenFolderInShell(const QString& folder, QWidget* owner);

// The desktop services behind the last two, replaceable (an empty function restores the
// default). The picker returns the chosen folder or an empty text on cancel.
using FolderPicker = std::function<QString(QWidget* owner, const QString& title, const QString& initialFolder)>;
using ShellOpener = std::function<bool(const QUrl& url)>;
void SetFolderPicker(FolderPicker picker);
void SetShellOpener(ShellOpener opener);
// Opens a URL through the shell opener (QDesktopServices by default).
bool OpenUrlInShell(const QUrl& url);
