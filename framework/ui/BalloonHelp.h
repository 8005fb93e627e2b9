#pragma once
// CBalloonHelp: a balloon-shaped popup that points with a stem at a spot on the screen and
// shows an optional icon, a bold title, an optional close button and a word-wrapped text. It
// closes itself after a time-out, on a click, a key press or a mouse move, as its option bits
// ask, and (through ShowBalloon, always) deletes itself once closed.
//
// The placement is a free function (BalloonPlacement), so it can be checked without windows.
//
// Threads: user-interface thread only. While it is shown, a balloon watches the application's
// mouse and key events through an application event filter (it sees the program's own windows
// only). A balloon closes once and calls its close callback at most once; nothing of it is
// touched after it has been deleted (deleteLater).

#include "platform/WinTypes.h"

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

// Option bits.
constexpr UINT BALLOON_CLOSE_ON_LBUTTON_UP = 0x1;
constexpr UINT BALLOON_CLOSE_ON_MBUTTON_UP = 0x2;
constexpr UINT BALLOON_CLOSE_ON_RBUTTON_UP = 0x4;
constexpr UINT BALLOON_CLOSE_ON_LBUTTON_DOWN = 0x8;
constexpr UINT BALLOON_CLOSE_ON_MBUTTON_DOWN = 0x10;
constexpr UINT BALLOON_CLOSE_ON_RBUTTON_DOWN = 0x20;
constexpr UINT BALLOON_CLOSE_ON_MOUSE_MOVE = 0x40;
constexpr UINT BALLOON_CLOSE_ON_KEYPRESS = 0x80;
constexpr UINT BALLOON_DELETE_THIS_ON_CLOSE = 0x100;
constexpr UINT BALLOON_SHOW_CLOSE_BUTTON = 0x200;
constexpr UINT BALLOON_SHOW_INNER_SHADOW = 0x400;
constexpr UINT BALLOON_SHOW_TOPMOST = 0x800;
constexpr UINT BALLOON_DISABLE_FADEIN = 0x1000;
constexpr UINT BALLOON_DISABLE_FADEOUT = 0x2000;
constexpr UINT BALLOON_NOTIFY_ON_CLICK = 0x4000;

// The system icons a balloon can show by id.
constexpr UINT IDI_APPLICATION = 32512;
constexpr UINT IDI_HAND = 32513;
constexpr UINT IDI_QUESTION = 32514;
constexpr UINT IDI_EXCLAMATION = 32515;
constexpr UINT IDI_ASTERISK = 32516;
constexpr UINT IDI_INFORMATION = 32516;
constexpr UINT IDI_ERROR = IDI_HAND;
constexpr UINT IDI_WARNING = IDI_EXCLAMATION;

struct BalloonGeometry {
    int quadrant = 0;   // bit 0: anchor in the left half; bit 1: in the lower half
    QRect window;       // screen coordinates
    QPolygon stem;      // the stem triangle in window coordinates: base, base, tip
    QPoint tip;         // window coordinates
    QRect body;         // the rounded body in window coordinates
    QRect client;       // the area inside the frame, window coordinates
};

// Where a balloon with a title of titleSize and a content of contentSize goes for an anchor in
// screen coordinates inside a work area (see the placement rules in the implementation).
BalloonGeometry BalloonPlacement(const QPoint& anchor, const QRect& workArea, const QSize& titleSize,
                                 const QSize& contentSize);

class CBalloonHelp : public QWidget {
    Q_OBJECT
public:
    // Called once when the balloon is clicked (with BALLOON_NOTIFY_ON_CLICK): closeButton tells
    // whether the click was on the close button.
    using CloseCallback = void (*)(void* userData, bool closeButton);

    CBalloonHelp();
    ~CBalloonHelp() override;

    // Creates and shows a balloon that deletes itself when closed; iconId 0 for none (else an
    // IDI_* id). Null when it cannot be created (no owner window); nothing is left behind then.
    static CBalloonHelp* ShowBalloon(const QString& title, const QString& content, const QPoint& anchor, UINT iconId,
                                     UINT options, QWidget* anchorWindow = nullptr, const QUrl& url = {},
                                     int timeoutMs = 0);

    // Shows the balloon. The anchor is in the anchor window's client coordinates, or in screen
    // coordinates without one. False without an owner (the anchor window's top-level window,
    // else the active window).
    bool Create(const QString& title, const QString& content, const QPoint& anchor, UINT options,
                QWidget* anchorWindow = nullptr, const QUrl& url = {}, int timeoutMs = 0, const QIcon& icon = {});

    void SetCloseCallback(CloseCallback callback, void* userData);
    void SetContent(const QString& content);
    void SetIcon(const QIcon& icon);
    // Closes it now (hides, then deletes itself with BALLOON_DELETE_THIS_ON_CLOSE); a second
    // call does nothing.
    void CloseBalloon();

    UINT Options() const { return m_options; }
    QString Content() const { return m_content; }
    const BalloonGeometry& Geometry() const { return m_geometry; }
    bool IsClosed() const { return m_closed; }
    // The close button in widget coordinates (empty without one).
    QRect CloseButtonRect() const;

    // Colours.
    QColor m_clrBackground;
    QColor m_clrForeground;

protected:
    virtual void PaintFrame(QPainter& painter);
    virtual void PaintBody(QPainter& painter);
    virtual void PaintTitle(QSize& size, QPainter* painter, bool draw);
    virtual void PaintText(QSize& size, QPainter* painter, int top, bool draw);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    QRect WorkArea() const;
    void FinishClose();
    void InstallHooks();
    void RemoveHooks();

    UINT m_options = 0;
    int m_timeoutMs = 0;
    QString m_content;
    QUrl m_url;
    QPointer<QWidget> m_anchorWindow;
    QPoint m_anchor;
    QIcon m_icon;
    QFont m_titleFont;
    QFont m_contentFont;
    mutable QRect m_workArea;
    QRegion m_lastRegion;
    BalloonGeometry m_geometry;
    QPoint m_mouseAtCreation;
    int m_threshold = 3;
    bool m_closeHeld = false;
    bool m_closeHot = false;
    CloseCallback m_callback = nullptr;
    void* m_userData = nullptr;
    bool m_hooked = false;
    bool m_closed = false;
    bool m_notified = false;
    QTimer m_timer;
};
