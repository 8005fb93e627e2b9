/*
 * Splits a count of seconds into days, hours, minutes and seconds by integer division and
 * remainder.
 */
#include "framework/core/TimeSpanText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

QString TimeSpanText(double seconds)
{
    if (std::isnan(seconds))
        seconds = 0;
    const bool negative = seconds < 0;
    double magnitude = std::fabs(seconds);
    // Clamped before the cast, since converting a double beyond the 64-bit range is undefined;
    // infinity ends here too.
    if (magnitude > 1e15)
        magnitude = 1e15;
    const auto total = static_cast<std::int64_t>(magnitude);
    char text[64];
    // A span of -0.5 has total 0, so it prints without a minus.
    std::snprintf(text, sizeof text, "%s%lldd:%02lldh:%02lldm:%02llds", negative && total != 0 ? "-" : "",
                  static_cast<long long>(total / 86400), static_cast<long long>(total / 3600 % 24),
                  static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    return QString::fromLatin1(text);
}
