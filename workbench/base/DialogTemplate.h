#pragma once
// Widgets from the item tables of resources/DialogTemplates.h: every item becomes one control,
// a child of the given window, with its id, caption, style bits (visible, disabled, tab stop)
// and its rectangle in dialog units converted with the window's font. The window class
// "CGridCtrl" makes a CGridCtrl; a caller may make the control object of any item itself (a
// subclass it binds by id, as a dialog's data exchange binds CEnTabCtrl to a tab control).
// A drop-down combo box's rectangle includes its list, as in the resources: the control gets
// its closed height and keeps its top.
//
// Threads: user-interface thread only.

#include "framework/ui/DynDialog.h"
#include "resources/DialogTemplates.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QSize>

#include <functional>

class QWidget;

// Makes the control object of an item, or returns nullptr to leave the item to the standard
// control of its class. The builder sets id, caption, font, geometry, visibility and enabled
// state of what the factory returns.
using TemplateControlFactory = std::function<QWidget*(const RESOURCE_DIALOG_ITEM& item, QWidget* parent)>;

// The item as the framework's item record (kind from the class name, rectangle with exclusive
// right and bottom edges).
DIALOG_ITEM ToDialogItem(const RESOURCE_DIALOG_ITEM& item);

// Creates the template's controls in table order; the controls in that order. An item of a
// class no control stands for (neither the factory nor the standard kinds) is skipped.
QList<QWidget*> CreateTemplateControls(const RESOURCE_DIALOG& dialog, QWidget* parent, const QFont& font,
                                       const TemplateControlFactory& factory = {});

// The template's client size in pixels for the font.
QSize TemplateClientSize(const RESOURCE_DIALOG& dialog, const QFont& font);

// Sizes the window to the client size of template templateId (which must exist) for the
// window's font and creates its controls in it; factory as CreateTemplateControls takes it.
void BuildFromTemplate(int templateId, QWidget* window, const TemplateControlFactory& factory = {});

// The icon resource of that id (a null icon for an unknown id).
QIcon ResourceIcon(int id);
