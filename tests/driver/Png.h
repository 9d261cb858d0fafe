#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// An RGB picture, row by row from the top, each pixel a 0x00BBGGRR value.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Writes the picture as a PNG file; returns false when the file cannot be written.
bool savePng(const std::string& path, const Picture& picture);

}  // namespace driver
