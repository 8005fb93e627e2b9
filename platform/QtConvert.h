#pragma once
// Conversions between the Windows-shaped value types and Qt's, used only where drawing
// and widgets meet the stored values.

#include "platform/WinTypes.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QSize>

QRect ToQRect(const RECT& r);
RECT FromQRect(const QRect& r);
QPoint ToQPoint(const POINT& p);
POINT FromQPoint(const QPoint& p);
QSize ToQSize(const SIZE& s);
QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);

// Height follows the Windows rule: negative is the character height in pixels, positive the
// cell height; 0 keeps Qt's default size. The face name is taken as code page 1251 only
// for its ASCII part, which is all the stored font names hold.
QFont ToQFont(const LOGFONTA& lf);
LOGFONTA FromQFont(const QFont& font);

QPen ToQPen(const LOGPEN& pen);
