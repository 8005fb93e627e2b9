#pragma once
// Captions of windows made in code, translated through the language tables.
//
// Dialogs, message boxes and menus are built with their Russian captions, which are the keys of
// the language files. Rather than every place that builds one looking each caption up, the
// application translates a window's captions once, when Qt polishes the window (before its
// first show measures and sizes it), the way the pages translate their controls when they are
// built. A caption changed later (a button that toggles between two texts, a status composed of
// parts) is looked up where it is set.
//
// Threads: user-interface thread only.

class QCoreApplication;
class QWidget;

// Translates the captions of root and of every widget inside it: window titles, labels,
// buttons, group boxes, tab captions, combo box items, the column captions of item lists,
// actions (menus and their items) and tool tips. Texts the technician types or the program shows as values (line edits, text edits)
// stay as they are. A caption the tables do not hold stays too.
void TranslateWindowTexts(QWidget* root);

// From now on every window of the application (dialog, message box, popup menu) has its
// captions translated when it is first polished. Installing again does nothing.
void InstallWindowTranslation(QCoreApplication* application);
