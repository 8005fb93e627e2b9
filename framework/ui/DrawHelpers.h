#pragma once
// Small drawing helpers of the owner-painted controls: colour arithmetic, an off-screen
// drawing surface copied to its target at the end of its scope, and scope guards that restore
// a painter's font, background mode and text colour.
//
// Threads: user-interface thread (painters belong to it).

#include "platform/WinTypes.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QRect>

// Each of red, green and blue multiplied by factor (clamped to 0..1) and truncated.
COLORREF DarkenColor(COLORREF color, double factor);
// Each component multiplied by factor (at least 1), truncated and capped at 255.
COLORREF LightenColor(COLORREF color, double factor);

// Draws into an off-screen image over a rectangle of the target and copies it there when the
// object goes out of scope. A painter on a printer draws directly.
class CMemoryDC {
public:
    CMemoryDC(QPainter* target, const QRect& rect, bool copyTarget = false);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    // The painter to draw with, in the target's coordinates.
    QPainter* painter() { return m_offscreen ? &m_painter : m_target; }
    bool IsOffscreen() const { return m_offscreen; }

private:
    QPainter* m_target;
    QRect m_rect;
    QPixmap m_pixmap;
    QPainter m_painter;
    bool m_offscreen = false;
};

// Scoped painter state; each restores what it changed when it goes out of scope.
class CSelect {
public:
    explicit CSelect(QPainter* painter) : m_painter(painter) {}
    virtual ~CSelect() = default;
    CSelect(const CSelect&) = delete;
    CSelect& operator=(const CSelect&) = delete;

protected:
    QPainter* m_painter;
};

class CSelFont : public CSelect {
public:
    CSelFont(QPainter* painter, const QFont& font);
    ~CSelFont() override;

private:
    QFont m_previous;
};

class CSelBkMode : public CSelect {
public:
    CSelBkMode(QPainter* painter, Qt::BGMode mode);
    ~CSelBkMode() override;

private:
    Qt::BGMode m_previous;
};

class CSelTextColor : public CSelect {
public:
    CSelTextColor(QPainter* painter, const QColor& color);
    ~CSelTextColor() override;

private:
    QPen m_previous;
};
