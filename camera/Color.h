#pragma once

#include <cstdint>

// A 24-bit RGB colour packed as 0x00BBGGRR: red in the low byte. This is also the layout of a
// Windows COLORREF, so a Color goes to GDI unchanged.
using Color = std::uint32_t;

constexpr Color makeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Color>(red) | (static_cast<Color>(green) << 8) |
           (static_cast<Color>(blue) << 16);
}
