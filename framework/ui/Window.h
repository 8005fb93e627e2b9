#pragma once
// Small window services the framework's dialogs and controls share: numeric control ids on
// widgets, a window text for any kind of widget, dialog units, the style bits that item tables
// carry, the display depth and the system colours.
//
// Threads: user-interface thread only, like every widget.

#include "platform/WinKeys.h"
#include "platform/WinTypes.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// Dialog results and the standard command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Window styles of item tables and dialogs (the common ones, with the scroll-bar codes and
// TRUE/FALSE, come from platform/WinKeys.h).
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_SETFONT = 0x00000040;
constexpr DWORD DS_SYSMODAL = 0x00000002;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;

constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD ES_MULTILINE = 0x4;
constexpr DWORD ES_PASSWORD = 0x20;
constexpr DWORD LBS_MULTIPLESEL = 0x8;
constexpr DWORD LBS_EXTENDEDSEL = 0x800;

// The control id of a widget (0 when none was given). Ids are the numbers that code, item
// tables, shortcut files and profile keys use.
void SetDlgCtrlID(QWidget* widget, int id);
int GetDlgCtrlID(const QWidget* widget);
// The child with that id: direct children first, then deeper ones; nullptr when none. Found
// through an index of the ids given, kept as widgets get ids and are destroyed; where a widget
// lies is read when asked, so re-parenting needs no call.
QWidget* GetDlgItem(const QWidget* parent, int id);

// The window text of a widget of any kind: the window title of a top-level window, the text
// of a label, button, line edit, group box, or the edit text of a combo box. A label shows the
// text as it stands (it is made plain text: see NewPlainLabel).
void SetWidgetText(QWidget* widget, const QString& text);
QString GetWidgetText(const QWidget* widget);

// Texts that labels and tool tips show come from language files as well as from the code, and
// are shown as they stand: a translation holding "<b>" or "<img src=x>" shows those characters,
// never bold type or a picture. Qt would take such a text for markup, so every label of the
// program is made through NewPlainLabel (or set through SetWidgetText), and every tool tip goes
// through PlainToolTip.
// A label whose text format is Qt::PlainText.
QLabel* NewPlainLabel(const QString& text, QWidget* parent);
// The tool-tip text that Qt shows as the text stands: the text itself, or, when Qt would take
// it for markup, its escaped form (white space kept).
QString PlainToolTip(const QString& text);
void SetPlainToolTip(QWidget* widget, const QString& text);

// Does for a widget not shown yet what its first show does before it paints: polishes it and
// everything in it, and lays out its layouts, each at the size its widget has, outer ones first,
// so that the show finds the controls measured, styled and placed, and only paints (a control
// whose text changes meanwhile is measured again there, as Qt does). Windows inside it (popups,
// dialogs) are left to their own show. A widget that is visible is left as it is.
void PrepareHiddenWidget(QWidget* widget);

// Dialog base units of a font: the average width of the 52 Latin letters, rounded as the
// original platform does, and the font's line height.
QSize DialogBaseUnits(const QFont& font);
// Dialog units to pixels: x·baseX/4, y·baseY/8 (each edge converted, truncated).
QRect MapDialogRect(const RECT& dialogUnits, const QFont& font);
int DialogUnitsToPixelsX(int units, const QFont& font);
int DialogUnitsToPixelsY(int units, const QFont& font);

// Bits per pixel of the display: the override when one is set (greater than 0), else the
// primary screen's depth (32 without a screen). The framework's colours apply above 16.
int DisplayBitsPerPixel();
void SetDisplayBitsPerPixelOverride(int bits);   // 0 returns to the screen's depth

// The system colours the controls fall back on, from the application palette.
enum class SysColor {
    ButtonFace,
    ButtonText,
    ButtonHighlight,
    ButtonShadow,
    Window,
    WindowText,
    Highlight,
    HighlightText,
    GrayText,
    ActiveCaption,
    GradientActiveCaption,
    CaptionText,
    Menu,
    MenuText,
    InfoBk,
    InfoText,
};
QColor GetSysColor(SysColor which);
COLORREF GetSysColorRef(SysColor which);
