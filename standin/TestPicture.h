#pragma once

#include <cstdint>
#include <vector>

// The stand-in camera's built-in picture: 80 columns by 143 rows, sent as one complete frame
// (frame start, a column start before each column, the pixels top to bottom, frame end).
namespace test_picture {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 143;

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The colour of one pixel. Red is never 1, 2 or 3: those would read as markers.
Rgb pixelAt(int column, int row);

// The whole stream, starting with the frame start; it goes at buffer index 1.
std::vector<std::uint8_t> stream();

}  // namespace test_picture
