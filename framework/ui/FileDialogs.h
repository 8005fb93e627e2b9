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

// An existing file, the dialog opening in folder; filter as QFileDialog takes it
// ("Text (*.txt)"). Empty when the user cancelled.
QString ChooseExistingFile(QWidget* owner, const QString& title, const QString& folder, const QString& filter);
// An existing folder; empty when the user cancelled.
QString ChooseExistingFolder(QWidget* owner, const QString& title, const QString& folder);
