#include "framework/grid/GridText.h"

#include "platform/QtConvert.h"
#include "platform/WinKeys.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr UINT kPrivateBits = 0x80000 | 0x100000;

QString StripPrefixes(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;   // "&&" gives one '&'; "&x" gives x (underlined on the original platform)
        } else if (text[i] == QLatin1Char('&')) {
            continue;
        }
        out.append(text[i]);
    }
    return out;
}

QStringList WrapLine(const QFontMetrics& metrics, const QString& line, int width)
{
    QStringList out;
    const QStringList words = line.split(QLatin1Char(' '));
    QString current;
    for (const QString& word : words) {
        const QString candidate = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (!current.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            out.append(current);
            current = word;
        } else {
            current = candidate;
        }
    }
    out.append(current);
    return out;
}

} // namespace

QFont GridFont(const LOGFONTA& font)
{
    return ToQFont(font);
}

QStringList LayoutTextW32(const QFontMetrics& metrics, const QString& source, UINT format, int width)
{
    format &= ~kPrivateBits;
    QString text = (format & DT_NOPREFIX) ? source : StripPrefixes(source);
    QStringList lines;
    if (format & DT_SINGLELINE) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines.append(text);
    } else {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const QStringList parts = text.split(QLatin1Char('\n'));
        for (const QString& part : parts) {
            if (format & DT_WORDBREAK)
                lines.append(WrapLine(metrics, part, std::max(1, width)));
            else
                lines.append(part);
        }
    }
    if (format & DT_END_ELLIPSIS) {
        for (QString& line : lines) {
            if (metrics.horizontalAdvance(line) > width)
                line = metrics.elidedText(line, Qt::ElideRight, std::max(0, width));
        }
    }
    return lines;
}

SIZE CalcTextW32(const QFontMetrics& metrics, const QString& text, UINT format, int width)
{
    const QStringList lines = LayoutTextW32(metrics, text, format, width);
    int w = 0;
    for (const QString& line : lines)
        w = std::max(w, int(metrics.horizontalAdvance(line)));
    return SIZE{w, LONG(lines.size() * metrics.height())};
}

void DrawTextW32(QPainter& painter, const QString& text, const RECT& rect, UINT format)
{
    format &= ~kPrivateBits;
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(painter.font());
    const QStringList lines = LayoutTextW32(metrics, text, format, rect.right - rect.left);
    const int lineHeight = metrics.height();
    int top = rect.top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect.top + (rect.bottom - rect.top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect.bottom - lineHeight;
    }
    painter.save();
    if (!(format & DT_NOCLIP)) {
        const QRect clip = ToQRect(rect);
        if (painter.hasClipping())
            painter.setClipRect(clip, Qt::IntersectClip);
        else
            painter.setClipRect(clip);
    }
    for (const QString& line : lines) {
        const int w = metrics.horizontalAdvance(line);
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (rect.right - rect.left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - w;
        painter.drawText(QPoint(x, top + metrics.ascent()), line);
        top += lineHeight;
        if (top >= rect.bottom && !(format & DT_NOCLIP))
            break;
    }
    painter.restore();
}
