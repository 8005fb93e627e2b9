#pragma once
// The colours hosts give their curves: curve i takes entry i modulo kCurvePaletteSize.

#include "platform/WinTypes.h"

#include <array>
#include <cstddef>

inline constexpr std::size_t kCurvePaletteSize = 15;

inline constexpr std::array<COLORREF, kCurvePaletteSize> g_curvePalette = {
    RGB(0, 0, 0),     RGB(255, 0, 0),     RGB(0, 255, 0),   RGB(0, 0, 255),   RGB(255, 165, 0),
    RGB(238, 130, 238), RGB(165, 42, 42), RGB(0, 255, 255), RGB(255, 0, 255), RGB(105, 105, 105),
    RGB(75, 0, 130),  RGB(128, 0, 0),     RGB(255, 218, 185), RGB(0, 0, 139), RGB(255, 255, 0),
};
