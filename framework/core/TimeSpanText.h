#pragma once
// The class library's time-span form "%Dd:%Hh:%Mm:%Ss": total days, then hours, minutes and
// seconds with two digits each, as the chart's zoom rectangle writes a date-time span.
//
// Threads: any.

#include <QString>

// "1d:02h:03m:04s" for 93784 seconds. The span is truncated to whole seconds toward zero; a
// negative span gets a leading "-"; a span that is not a number formats as 0; spans beyond
// 10^15 seconds are clamped to that.
QString TimeSpanText(double seconds);
