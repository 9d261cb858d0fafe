#include "TestPicture.h"

namespace test_picture {
namespace {

constexpr int kBarRows = 48;
constexpr int kGradientRows = 48;

// A red value of 1, 2 or 3 would be read as a marker, so those are moved to 4.
std::uint8_t sendableRed(int red) {
    return static_cast<std::uint8_t>(red >= 1 && red <= 3 ? 4 : red);
}

Rgb colourBar(int column) {
    static constexpr Rgb kBars[] = {
        {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
    };
    return kBars[column * 8 / kColumns];
}

// Red rises from left to right, blue from top to bottom, green is the mix.
Rgb gradient(int column, int row) {
    const int red = column * 255 / (kColumns - 1);
    const int blue = row * 255 / (kGradientRows - 1);
    return {sendableRed(red), static_cast<std::uint8_t>((red + blue) / 2),
            static_cast<std::uint8_t>(blue)};
}

// An orange disc on a navy ground. Columns are drawn two pixels wide, so the disc is twice as
// wide as tall in stream units to come out round on the screen.
Rgb disc(int column, int row) {
    const int centreColumn = kColumns / 2;
    const int centreRow = (kRows - kBarRows - kGradientRows) / 2;
    const int dx = (column - centreColumn) * 2;
    const int dy = row - centreRow;
    if (dx * dx + dy * dy <= 20 * 20) {
        return {255, 140, 0};
    }
    return {0, 0, 96};
}

}  // namespace

Rgb pixelAt(int column, int row) {
    if (row < kBarRows) {
        return colourBar(column);
    }
    if (row < kBarRows + kGradientRows) {
        return gradient(column, row - kBarRows);
    }
    return disc(column, row - kBarRows - kGradientRows);
}

std::vector<std::uint8_t> stream() {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + kColumns * (1 + kRows * 3));
    bytes.push_back(1);
    for (int column = 0; column < kColumns; ++column) {
        bytes.push_back(2);
        for (int row = 0; row < kRows; ++row) {
            const Rgb pixel = pixelAt(column, row);
            bytes.push_back(pixel.red);
            bytes.push_back(pixel.green);
            bytes.push_back(pixel.blue);
        }
    }
    bytes.push_back(3);
    return bytes;
}

}  // namespace test_picture
