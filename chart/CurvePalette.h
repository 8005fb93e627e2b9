#pragma once
// The colours hosts give their curves: curve i takes entry i modulo kCurvePaletteSize.

#include "platform/WinTypes.h"

#include <array>
#include <cstddef>

inline constexpr std::size_t kCurvePaletteSize = 15;

// Every entry reads on the white plot: contrast at least 3:1 (WCAG relative luminance). The
// light ones of the original list (green, orange, violet, cyan, peach, yellow) are the same
// hues darkened to about 3.3:1; a light line of one pixel is lost on white.
inline constexpr std::array<COLORREF, kCurvePaletteSize> g_curvePalette = {
    RGB(0, 0, 0),       RGB(255, 0, 0),   RGB(0, 164, 0),     RGB(0, 0, 255),   RGB(195, 126, 0),
    RGB(198, 108, 198), RGB(165, 42, 42), RGB(0, 157, 157),   RGB(255, 0, 255), RGB(105, 105, 105),
    RGB(75, 0, 130),    RGB(128, 0, 0),   RGB(161, 137, 117), RGB(0, 0, 139),   RGB(145, 145, 0),
};
