#pragma once
// The program's file dialogs in the program's language. Qt's own dialog speaks it through the
// translation of Qt's texts that the application installs, but the dates and sizes of its file
// list come from the desktop's locale (QFileSystemModel formats them with QLocale::system()),
// the kinds of its files from the MIME database in the desktop's language, and the desktop's
// native dialog speaks the desktop's language. So these dialogs are always Qt's own, their file
// lists show dates and sizes in the locale of SetFileDialogLocale, and kinds ("Folder", "txt
// File") in the language of Qt's installed translation.
//
// Threads: user-interface thread only.

#include <QLocale>
#include <QString>

class QFileDialog;
class QWidget;

// The locale of the file lists' dates and sizes; until set, the desktop's.
void SetFileDialogLocale(const QLocale& locale);
QLocale FileDialogLocale();

// Makes the dialog one of these (Qt's own, its file list in that locale); before it is shown.
void PrepareFileDialog(QFileDialog& dialog);

// The choosers of an existing file and of a folder. Making one, with its views, models and
// icons, takes longer than a frame, so one of each kind is made once and kept as a child of the
// window it serves (it moves to another window when that one asks, and goes with the window it
// is a child of), and used again at every choice. PrepareChooser makes it ahead, a step a call,
// for turns of the event loop while the program is idle, so that the first choice does not wait
// either; true once it is ready (at once with no window: nothing to keep it). A
// choice asked while the kept one is open (a page's wait let another choice in), or with no
// window to keep it, has a chooser made for it alone. A kept chooser whose locale is no longer
// the file dialogs' is made again.
enum class ChooserKind { Folder, OpenFile };
bool PrepareChooser(ChooserKind kind, QWidget* window);

// An existing file, the dialog opening in folder (empty: where the last choice left it); filter
// as QFileDialog takes it ("Text (*.txt)"). Empty when the user cancelled or the owner's window
// went while the dialog was open.
QString ChooseExistingFile(QWidget* owner, const QString& title, const QString& folder, const QString& filter);
// An existing folder, as above.
QString ChooseExistingFolder(QWidget* owner, const QString& title, const QString& folder);
