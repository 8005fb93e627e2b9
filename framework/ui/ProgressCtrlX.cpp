/*
 * Draws a progress bar with multi-colour gradients, text and an optional moving segment, and
 * answers the PBM_ messages. Positions become pixel offsets along the bar in ProgressOffset, and
 * gradients are cut up in those offsets; only ProgressRangeRect turns offsets into rectangles, so
 * orientation and direction are settled in that one place. Setters store state and request a
 * repaint, and Paint then draws background, bar and text in that order. In snake mode the position
 * calls go through SetSegmentPos, which moves a tail along with the head.
 */
#include "framework/ui/ProgressCtrlX.h"

#include "framework/ui/DrawHelpers.h"
#include "framework/ui/Window.h"
#include "platform/QtConvert.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

int ProgressOffset(int value, int lower, int upper, int length)
{
    // Also keeps the division below from a zero divisor; an empty or inverted range simply shows
    // no bar.
    if (upper <= lower)
        return 0;
    const float f = float(value - lower) * float(length) / float(upper - lower);
    // The fraction is dropped: 33 in a range of 0 to 100 over 150 pixels is 49.5 and gives 49. A
    // value below lower gives a negative offset, which callers must handle.
    return int(std::trunc(f));
}

// The offsets a and b count from the end where the bar starts: left or bottom, or the opposite end
// when reversed. With inner from 10 to 110, offsets 20 to 50 give 30 to 60 normally and 60 to 90
// reversed. Right and bottom are exclusive, so neighbouring ranges meet without overlap.
RECT ProgressRangeRect(const RECT& inner, int a, int b, bool vertical, bool reversed)
{
    RECT r = inner;
    if (!vertical) {
        if (!reversed) {
            r.left = inner.left + a;
            r.right = inner.left + b;
        } else {
            r.left = inner.right - b;
            r.right = inner.right - a;
        }
    } else {
        if (!reversed) {
            r.top = inner.bottom - b;
            r.bottom = inner.bottom - a;
        } else {
            r.top = inner.top + a;
            r.bottom = inner.top + b;
        }
    }
    return r;
}

// Splits the span s to e into n - 1 pieces, one for each pair of neighbouring colours, and keeps
// those that touch the filled part. Four colours over 0 to 100 give 0-33, 33-66 and 66-100; a fill
// of 40 to 60 keeps just the middle one. Fewer than two colours give no pieces, and so no gradient
// bar.
QList<GradientPiece> MultiGradientPieces(int n, int s, int e, int fillStart, int fillEnd)
{
    QList<GradientPiece> pieces;
    if (n < 2)
        return pieces;
    const double w = double(e - s) / double(n - 1);
    for (int i = 0; i < n - 1; ++i) {
        const int ps = s + int(i * w);
        // The last piece takes e itself, so rounding cannot leave a gap at the end.
        const int pe = i == n - 2 ? e : s + int((i + 1) * w);
        if (pe <= fillStart)
            continue;
        const int cs = std::max(ps, fillStart);
        const int ce = std::min(pe, fillEnd);
        // The full bounds travel along with the clipped ones because the colours must be worked
        // out over the whole piece; otherwise the gradient would shift as the bar grows.
        if (cs < ce)
            pieces.append({ps, pe, cs, ce, i});
        if (ce >= fillEnd)
            break;
    }
    return pieces;
}

QList<GradientBand> GradientBands(COLORREF c1, COLORREF c2, int s, int e, int fillStart, int fillEnd,
                                  bool lowColorDisplay)
{
    QList<GradientBand> bands;
    const int dR = int(GetRValue(c2)) - int(GetRValue(c1));
    const int dG = int(GetGValue(c2)) - int(GetGValue(c1));
    const int dB = int(GetBValue(c2)) - int(GetBValue(c1));
    // More bands than pixels, or than levels in the component that changes most, would only repeat
    // colours. From red 0 to red 10 over 100 pixels this gives 10 bands of 10 pixels, with red 0
    // to 9. The end colour itself is not reached; the next piece begins with it.
    int steps = std::min(e - s, std::max({std::abs(dR), std::abs(dG), std::abs(dB)}));
    // Equal colours or an empty span would give 0 steps and a division by zero below.
    steps = std::max(steps, 1);
    if (lowColorDisplay)
        steps = 1;
    const int width = e - s;
    for (int k = 0; k < steps; ++k) {
        // The product is formed in 64 bits so that it cannot overflow. Each band ends where the
        // next begins, as both come from the same formula.
        const int bs = s + int(qint64(k) * width / steps);
        const int be = k == steps - 1 ? e : s + int(qint64(k + 1) * width / steps);
        if (be <= fillStart)
            continue;
        const COLORREF color = RGB(BYTE(GetRValue(c1) + k * dR / steps), BYTE(GetGValue(c1) + k * dG / steps),
                                   BYTE(GetBValue(c1) + k * dB / steps));
        const int cs = std::max(bs, fillStart);
        const int ce = std::min(be, fillEnd);
        if (cs < ce)
            bands.append({cs, ce, color});
        if (ce >= fillEnd)
            break;
    }
    return bands;
}

// Expands a small subset of printf: flags, width and the conversions d, i and u, plus %% for a
// percent sign. The value is used for every conversion found, so a format with several prints it
// several times. Parsing the format here means that an unsuitable one cannot read arguments that
// were never passed.
QString FormatProgressValue(const QString& format, int value)
{
    QString out;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[flags][width](d|i|u)
        qsizetype j = i + 1;
        bool left = false, zero = false, plus = false, space = false;
        // Leading zeros are taken as flags, so in "%05d" the 0 sets zero padding and the 5 becomes
        // the width.
        for (; j < format.size(); ++j) {
            const QChar f = format[j];
            if (f == QLatin1Char('-'))
                left = true;
            else if (f == QLatin1Char('0'))
                zero = true;
            else if (f == QLatin1Char('+'))
                plus = true;
            else if (f == QLatin1Char(' '))
                space = true;
            else
                break;
        }
        int width = 0;
        // Reading stops once the width reaches 100, which caps it at 999. In "%12345d" it stops at
        // 123; the next character is then a 4 rather than a conversion, so the whole sequence
        // stays as text.
        for (; j < format.size() && format[j].isDigit() && width < 100; ++j)
            width = width * 10 + format[j].digitValue();
        if (j < format.size() && (format[j] == QLatin1Char('d') || format[j] == QLatin1Char('i') ||
                                  format[j] == QLatin1Char('u'))) {
            // u shows the value as unsigned, so -1 prints as 4294967295, and the sign flags do not
            // apply to it.
            QString number = format[j] == QLatin1Char('u') ? QString::number(uint(value)) : QString::number(value);
            if (format[j] != QLatin1Char('u') && value >= 0) {
                if (plus)
                    number.prepend(QLatin1Char('+'));
                else if (space)
                    number.prepend(QLatin1Char(' '));
            }
            if (number.size() < width) {
                const qsizetype pad = width - number.size();
                // Left alignment wins over zero padding, as in printf; zeros to the right would
                // change the number.
                if (left)
                    number += QString(pad, QLatin1Char(' '));
                else if (zero) {
                    // Zeros go between sign and digits: -42 with "%05d" becomes -0042.
                    const qsizetype signLen = (number.startsWith('-') || number.startsWith('+') || number.startsWith(' '));
                    number.insert(signLen, QString(pad, QLatin1Char('0')));
                } else
                    number.prepend(QString(pad, QLatin1Char(' ')));
            }
            out += number;
            i = j;
            continue;
        }
        // Only the percent sign is copied and i stays put, so the characters after it are read
        // again as ordinary text.
        out += c;   // not a conversion of ours: kept as text
    }
    return out;
}

QString ProgressBarText(const QString& format, DWORD style, int pos, int lower, int upper)
{
    const DWORD bits = style & PBS_SHOW_TEXTMASK;
    if (bits == 0)
        return {};
    QString f = format;
    int value = 0;
    // Percent and position fall back to a default format, and percent is truncated: 1 in a range
    // of 0 to 3 shows 33%. With any other text bits the format is the text itself; an empty one
    // shows nothing, and a number in it would print as 0.
    if (bits == PBS_SHOW_PERCENT) {
        if (f.isEmpty())
            f = QStringLiteral("%d%%");
        value = upper > lower ? int(std::trunc(float(pos - lower) * 100.0f / float(upper - lower))) : 0;
    } else if (bits == PBS_SHOW_POSITION) {
        if (f.isEmpty())
            f = QStringLiteral("%d");
        value = pos;
    }
    if (f.isEmpty())
        return {};
    return FormatProgressValue(f, value);
}

CProgressCtrlX::CProgressCtrlX(QWidget* parent)
    : QWidget(parent)
{
    const COLORREF caption = GetSysColorRef(SysColor::ActiveCaption);
    m_ardwGradientColors = {caption, GetSysColorRef(SysColor::GradientActiveCaption)};
    m_clrBk = GetSysColorRef(SysColor::ButtonFace);
    m_clrTextOnBar = GetSysColorRef(SysColor::CaptionText);
    m_clrTextOnBk = GetSysColorRef(SysColor::ButtonText);
    // Tells Qt not to clear the widget before painting, so Paint has to cover the whole rectangle
    // itself, which its background fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CProgressCtrlX::~CProgressCtrlX() = default;

void CProgressCtrlX::ModifyStyle(DWORD remove, DWORD add)
{
    // Bits are removed before others are added, so a bit named in both ends up set.
    m_style = (m_style & ~remove) | add;
    update();
}

void CProgressCtrlX::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
    // std::clamp requires its lower bound not to exceed the upper one, hence the min and max for a
    // range given the wrong way round.
    m_pos = std::clamp(m_pos, std::min(lower, upper), std::max(lower, upper));
    update();
}

void CProgressCtrlX::GetRange(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

// The plain position change, shared by all modes: it clamps to the range, repaints only on a real
// change and returns the position before the call.
int CProgressCtrlX::PlatformSetPos(int pos)
{
    const int previous = m_pos;
    m_pos = std::clamp(pos, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
    if (m_pos != previous)
        update();
    return previous;
}

int CProgressCtrlX::SetPos(int pos)
{
    int result = 0;
    if (SetSegmentPos(pos, false, result))
        return result;
    return PlatformSetPos(pos);
}

int CProgressCtrlX::OffsetPos(int delta)
{
    int result = 0;
    if (SetSegmentPos(delta, true, result))
        return result;
    return PlatformSetPos(m_pos + delta);
}

int CProgressCtrlX::SetStep(int step)
{
    const int previous = m_nStep;
    m_nStep = step;
    return previous;
}

int CProgressCtrlX::StepIt()
{
    int result = 0;
    if (SetSegmentPos(m_nStep, true, result))
        return result;
    // The platform's step wraps to the lower bound past the upper one.
    int next = m_pos + m_nStep;
    // At 95 with a step of 10 and a range of 0 to 100, next is 105 and wraps to 5. A negative step
    // does not wrap; PlatformSetPos stops it at the lower bound.
    if (next > m_upper)
        next = m_lower + (next - m_upper);
    return PlatformSetPos(next);
}

COLORREF CProgressCtrlX::SetBarColor(COLORREF start, COLORREF end)
{
    if (start == CLR_DEFAULT) {
        const COLORREF caption = GetSysColorRef(SysColor::ActiveCaption);
        m_ardwGradientColors = {caption, caption};
    } else {
        // An end colour of 0 means none was given and repeats the start colour, so black cannot be
        // chosen as the end here; SetGradientColors can do that. Two entries are stored even for a
        // plain bar because MultiGradientPieces needs a pair.
        m_ardwGradientColors = {start, end != 0 ? end : start};
    }
    update();
    return CLR_DEFAULT;
}

COLORREF CProgressCtrlX::SetBkColor(COLORREF color)
{
    // Takes effect only while no background brush is set, as Paint prefers the brush.
    m_clrBk = color;
    update();
    return CLR_DEFAULT;
}

void CProgressCtrlX::SetGradientColors(const QList<COLORREF>& colors)
{
    m_ardwGradientColors = colors;
    update();
}

void CProgressCtrlX::SetTextFormat(const QString& format, DWORD bits)
{
    // The old text bits go first, so an empty format or zero bits switch the text off. The default
    // formats of ProgressBarText therefore come into play when the bits are set through
    // ModifyStyle instead.
    m_style &= ~PBS_SHOW_TEXTMASK;
    if (format.isEmpty() || bits == 0) {
        m_format.clear();
    } else {
        m_format = format;
        m_style |= bits & PBS_SHOW_TEXTMASK;
    }
    update();
}

LRESULT CProgressCtrlX::onMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case PBM_SETRANGE: {
        // Lower bound in the low word, upper in the high word, for the previous range as for the
        // new one. Each bound has 16 bits and is read as unsigned, so negative or larger bounds
        // need PBM_SETRANGE32.
        const int previous = (m_lower & 0xFFFF) | ((m_upper & 0xFFFF) << 16);
        SetRange(int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
        return previous;
    }
    case PBM_SETRANGE32: SetRange(int(wParam), int(lParam)); return 0;
    case PBM_GETRANGE: return wParam ? m_lower : m_upper;
    case PBM_GETPOS: return m_pos;
    case PBM_SETPOS: return SetPos(int(wParam));
    case PBM_DELTAPOS: return OffsetPos(int(wParam));
    case PBM_SETSTEP: return SetStep(int(wParam));
    case PBM_STEPIT: return StepIt();
    // The start colour comes in lParam and the end colour in wParam; a wParam of 0 gives a bar in
    // one colour.
    case PBM_SETBARCOLOR: return LRESULT(SetBarColor(COLORREF(lParam), COLORREF(wParam)));
    case PBM_SETBKCOLOR: return LRESULT(SetBkColor(COLORREF(lParam)));
    default: return 0;
    }
}

// Moves the snake, a segment of m_nTailSize range units, and returns false without changes when
// the style is not set, so that the caller falls back to PlatformSetPos. On success, result
// receives the previous position. The head may run past the upper bound by the tail size, which
// lets the segment slide out of view before it turns round.
bool CProgressCtrlX::SetSegmentPos(int value, bool relative, int& result)
{
    if (!(m_style & PBS_SNAKE))
        return false;
    if (relative) {
        int current = m_pos;
        // m_pos is clamped at the upper bound while the tail keeps moving, so the real head is
        // rebuilt from the tail. With range 0 to 100, size 40 and tail 80, m_pos is 100 but the
        // head is at 120; a step of 10 must lead to 130, or the snake would stall.
        if (current == m_upper && current - m_nTail < m_nTailSize)
            current = m_nTail + m_nTailSize;
        // The sign of a relative move is dropped: the snake only goes forward, and PBS_REVERSE
        // decides which way that is on screen.
        value = std::abs(value) + current;
    }
    const int far = m_upper + m_nTailSize;
    if (value > far) {
        // Past the far point the direction flips and the snake starts again with the excess. With
        // far at 140 and lower at 0, a value of 145 becomes 5, so the head enters from the end it
        // has just left.
        m_style ^= PBS_REVERSE;
        value = std::min(far, value + m_lower - far);
    } else if (value >= m_upper) {
        update();
    }
    // Held at the lower bound, so a snake that is still entering grows from the edge until it has
    // its full length.
    m_nTail = std::max(value - m_nTailSize, m_lower);
    result = PlatformSetPos(value);
    // PlatformSetPos asks for no repaint while the clamped position stays the same, yet the tail
    // may have moved, so one is requested here.
    update();
    return true;
}

void CProgressCtrlX::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, rect());
}

// Each optional argument replaces the stored value for this drawing only, without changing the
// control. Passing upper also sets the lower bound to 0. The tail is still taken from the control
// itself.
void CProgressCtrlX::Paint(QPainter& painter, const QRect& rect, std::optional<DWORD> style, std::optional<int> pos,
                           std::optional<int> upper, std::optional<QString> format)
{
    DrawInfo info;
    info.painter = &painter;
    info.style = style.value_or(m_style);
    info.pos = pos.value_or(m_pos);
    info.lower = upper ? 0 : m_lower;
    info.upper = upper.value_or(m_upper);
    const QString fmt = format.value_or(m_format);

    painter.save();
    painter.setFont(font());
    if (m_pbrBk)
        painter.fillRect(rect, *m_pbrBk);
    else
        painter.fillRect(rect, ToQColor(m_clrBk));

    RECT inner = FromQRect(rect);
    inner.left += m_rcBorders.left;
    inner.top += m_rcBorders.top;
    inner.right -= m_rcBorders.right;
    inner.bottom -= m_rcBorders.bottom;
    info.inner = inner;
    // The background is already drawn at this point, so a position outside the range, possible
    // through the optional arguments, leaves an empty bar without text.
    if (inner.IsRectEmpty() || info.pos < info.lower || info.pos > info.upper) {
        painter.restore();
        return;
    }
    const bool vertical = info.style & PBS_VERTICAL;
    const int length = vertical ? inner.Height() : inner.Width();
    const int head = ProgressOffset(info.pos, info.lower, info.upper, length);
    // The tail can lie below the range after SetRange, which leaves m_nTail alone; the max keeps
    // the bar from starting before the inner rectangle.
    const int tail = (info.style & PBS_SNAKE) ? std::max(0, ProgressOffset(m_nTail, info.lower, info.upper, length)) : 0;
    if (head > tail) {
        const RECT bar = ProgressRangeRect(inner, tail, head, vertical, info.style & PBS_REVERSE);
        // A bar brush wins over any gradient. Otherwise PBS_COLORS_ON_BAR squeezes the whole
        // gradient into the filled part; without it the gradient spans the full length and the
        // fill uncovers it. With a length of 200 and a head at 50, that shows the first quarter of
        // the colours.
        if (m_pbrBar)
            painter.fillRect(ToQRect(bar), *m_pbrBar);
        else if (info.style & PBS_COLORS_ON_BAR)
            DrawMultiGradient(info, tail, head, tail, head);
        else
            DrawMultiGradient(info, 0, length, tail, head);
    }
    DrawBarText(info, length, tail, head, fmt);
    painter.restore();
}

void CProgressCtrlX::DrawMultiGradient(const DrawInfo& info, int spreadStart, int spreadEnd, int fillStart, int fillEnd)
{
    const QList<GradientPiece> pieces =
        MultiGradientPieces(int(m_ardwGradientColors.size()), spreadStart, spreadEnd, fillStart, fillEnd);
    for (const GradientPiece& p : pieces)
        DrawGradient(info, p.start, p.end, p.fillStart, p.fillEnd, m_ardwGradientColors[p.colorIndex],
                     m_ardwGradientColors[p.colorIndex + 1]);
}

void CProgressCtrlX::DrawGradient(const DrawInfo& info, int bandStart, int bandEnd, int fillStart, int fillEnd,
                                  COLORREF c1, COLORREF c2)
{
    const bool vertical = info.style & PBS_VERTICAL;
    const bool reversed = info.style & PBS_REVERSE;
    const bool lowColor = DisplayBitsPerPixel() < 8;
    // Bands are offsets along the bar, so mapping each one through ProgressRangeRect turns the
    // gradient together with the bar's direction.
    for (const GradientBand& b : GradientBands(c1, c2, bandStart, bandEnd, fillStart, fillEnd, lowColor))
        info.painter->fillRect(ToQRect(ProgressRangeRect(info.inner, b.start, b.end, vertical, reversed)),
                               ToQColor(b.color));
}

void CProgressCtrlX::DrawBarText(const DrawInfo& info, int length, int tail, int head, const QString& format)
{
    if (!(info.style & PBS_SHOW_TEXTMASK))
        return;
    const QString text = ProgressBarText(format, info.style, info.pos, info.lower, info.upper);
    if (text.isEmpty())
        return;
    QPainter* p = info.painter;
    const QFontMetrics fm(p->font());
    const QSize extent(fm.horizontalAdvance(text), fm.height());
    const bool vertical = info.style & PBS_VERTICAL;
    const bool reversed = info.style & PBS_REVERSE;
    CSelBkMode mode(p, Qt::TransparentMode);
    // QRect::center() rounds down for even sizes, which the added 1 makes up for. A text 4 pixels
    // wide in a width of 10 starts at 3 and leaves 3 on both sides.
    auto centredAt = [&extent](const QRect& r) {
        return QRect(r.center().x() - extent.width() / 2 + (r.width() % 2 == 0 ? 1 : 0),
                     r.center().y() - extent.height() / 2 + (r.height() % 2 == 0 ? 1 : 0), extent.width(),
                     extent.height());
    };
    if (info.style & PBS_TEXT_ON_BAR) {
        const int need = vertical ? extent.height() : extent.width();
        // Text that rides on the bar is left out while the bar is too short to hold it, instead of
        // being cut off.
        if (head - tail < need)
            return;
        const RECT bar = ProgressRangeRect(info.inner, tail, head, vertical, reversed);
        CSelTextColor color(p, ToQColor(m_clrTextOnBar));
        DrawClippedText(info, bar, text, centredAt(ToQRect(bar)));
        return;
    }
    const QRect textRect = centredAt(ToQRect(info.inner));
    if (m_clrTextOnBar == m_clrTextOnBk) {
        CSelTextColor color(p, ToQColor(m_clrTextOnBar));
        DrawClippedText(info, ProgressRangeRect(info.inner, 0, length, vertical, reversed), text, textRect);
        return;
    }
    // From here the same text is drawn at the same place up to three times, each time clipped to
    // another stretch, so a letter crossing the bar's edge changes colour within itself. With
    // length 200, tail 40 and head 120, the bar colour covers 40 to 120 and the background colour
    // 120 to 200 and 0 to 40.
    if (head > tail) {
        CSelTextColor color(p, ToQColor(m_clrTextOnBar));
        DrawClippedText(info, ProgressRangeRect(info.inner, tail, head, vertical, reversed), text, textRect);
    }
    CSelTextColor color(p, ToQColor(m_clrTextOnBk));
    if (head < length)
        DrawClippedText(info, ProgressRangeRect(info.inner, head, length, vertical, reversed), text, textRect);
    if (tail > 0)
        DrawClippedText(info, ProgressRangeRect(info.inner, 0, tail, vertical, reversed), text, textRect);
}

void CProgressCtrlX::DrawClippedText(const DrawInfo& info, const RECT& clip, const QString& text, const QRect& textRect)
{
    QPainter* p = info.painter;
    // Saving and restoring confines the clip to this one call; otherwise it would carry over to
    // later drawing on the same painter.
    p->save();
    p->setClipRect(ToQRect(clip));
    p->drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    p->restore();
}

void ProgressBarWaitSink::setRange(int minimum, int maximum)
{
    // The 32-bit message carries both bounds whole. A range should be posted before positions that
    // depend on it, because the bar clamps a position to the range it has at that moment.
    PostMessage(m_bar, PBM_SETRANGE32, WPARAM(minimum), LPARAM(maximum));
}

void ProgressBarWaitSink::setPos(int position)
{
    // The cast to WPARAM is undone by the int cast in onMessage, so a negative position arrives
    // intact.
    PostMessage(m_bar, PBM_SETPOS, WPARAM(position), 0);
}
