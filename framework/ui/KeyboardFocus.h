#pragma once
// Two rules of the keyboard for the whole application, installed once by the main window:
//
// - Where the keyboard is shows. The controls whose own look does not show the keyboard focus
//   get a mark while they have it: a read-only text view (it draws no caret), a grid (its
//   focus cell may be none, or look the same without the focus) and a push button (the style
//   draws a focused button as it draws the dialog's default button, which may be another
//   one; owner-drawn buttons draw their own focus frame and get none). The mark is one small
//   widget put over the control that has the focus, above the control's own children: a frame
//   inside its edges (a dotted one on a button) that lets the mouse through.
// - Return and Enter press a focused push button as Space does, also one that is not its
//   dialog's default button and does not take that part when focused (owner-drawn buttons,
//   the buttons of dialogs built from item tables), where the dialog would otherwise press its
//   default button or nothing.
//
// Threads: user-interface thread only.

class QWidget;

// Installs both rules for the application (once; later calls do nothing). Call after the
// application object is made.
void InstallKeyboardFocusRules();

// Whether the control gets the mark while it has the keyboard focus: by its kind (above)
// unless set here.
void SetKeyboardFocusMarked(QWidget* control, bool marked);
