// Builds the application icon from its text pictures: a 32 x 32 image in two colours, a 32 x 32
// image in 16 colours and a 16 x 16 image in 16 colours.
//
//   makeicon PICTURE32.txt PICTURE16.txt OUTPUT.ico
//
// A picture has one character a pixel: '.' is transparent, 0-9 and a-f index the standard
// 16-colour palette. Lines starting with '#' are comments.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t red, green, blue;
};

// The position in this table is the digit used in a picture: 'c' is index 12, pure blue.
// Reordering the entries changes the colours of existing pictures and the dark test in twoColours.
constexpr Rgb kPalette16[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};
constexpr Rgb kPalette2[2] = {{0, 0, 0}, {255, 255, 255}};
// Lies outside 0 to 15, so it cannot be mistaken for a palette index.
constexpr int kTransparent = -1;

using Picture = std::vector<std::vector<int>>;  // rows of palette indexes, top first

// Returns exactly size rows of size pixels or throws. iconImage relies on that square shape: it
// takes its size from the row count and indexes the columns without checking.
Picture readPicture(const std::string& path, int size) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    Picture picture;
    std::string line;
    while (std::getline(file, line)) {
        // Blank lines are skipped like comments and do not count as rows.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (static_cast<int>(line.size()) != size) {
            throw std::runtime_error(path + ": a row is not " + std::to_string(size) + " wide");
        }
        std::vector<int> row;
        for (char c : line) {
            if (c == '.') {
                row.push_back(kTransparent);
            } else if (c >= '0' && c <= '9') {
                row.push_back(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                row.push_back(c - 'a' + 10);
            } else {
                throw std::runtime_error(path + ": unknown pixel '" + std::string(1, c) + "'");
            }
        }
        picture.push_back(row);
    }
    if (static_cast<int>(picture.size()) != size) {
        throw std::runtime_error(path + ": not " + std::to_string(size) + " rows");
    }
    return picture;
}

// Dark colours become black, light ones white.
Picture twoColours(const Picture& picture) {
    Picture mono = picture;
    for (auto& row : mono) {
        for (int& pixel : row) {
            if (pixel != kTransparent) {
                // Indexes 0 to 6 are black and the half-bright colours. Pure blue (12) is bright
                // by number but dark to the eye, so it joins them; both greys (7 and 8) become
                // white.
                const bool dark = pixel <= 6 || pixel == 12;
                pixel = dark ? 0 : 1;
            }
        }
    }
    return mono;
}

// Low byte first, as the icon format wants, whatever the byte order of the machine: 0x1234 is
// written as 0x34, 0x12.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One icon image: a BITMAPINFOHEADER of twice the height, the palette, the colour bits and the
// transparency mask, rows from the bottom, each padded to four bytes.
std::vector<std::uint8_t> iconImage(const Picture& picture, int bitsPerPixel, const Rgb* palette,
                                    int colours) {
    const int size = static_cast<int>(picture.size());
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, size);
    // The doubled height covers the colour rows and the mask rows together: 64 for a 32 x 32
    // image.
    put32(out, size * 2);
    put16(out, 1);
    put16(out, bitsPerPixel);
    put32(out, 0);
    // Rounds the bits of a row up to whole 32-bit units. 32 pixels at 4 bits are 128 bits, so 16
    // bytes; 16 pixels at 1 bit are rounded up from 2 bytes to 4.
    const int colourRow = ((size * bitsPerPixel + 31) / 32) * 4;
    const int maskRow = ((size + 31) / 32) * 4;
    put32(out, (colourRow + maskRow) * size);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int i = 0; i < colours; ++i) {
        // Palette entries in a bitmap are stored blue, green, red and a zero byte, the reverse of
        // Rgb's order.
        out.insert(out.end(), {palette[i].blue, palette[i].green, palette[i].red, 0});
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(colourRow, 0);
        for (int x = 0; x < size; ++x) {
            // Transparent pixels take index 0, black in both palettes: the colour bits are XORed
            // onto the screen where the mask is set, and black leaves it unchanged.
            const int index = picture[y][x] == kTransparent ? 0 : picture[y][x];
            const int bit = x * bitsPerPixel;
            // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 2 gives bit 8,
            // so byte 1 shifted by 4; x = 3 gives bit 12, so byte 1 shifted by 0.
            row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bitsPerPixel - bit % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskRow, 0);
        for (int x = 0; x < size; ++x) {
            if (picture[y][x] == kTransparent) {
                // A set mask bit means transparent. For x = 10 that is byte 1, bit 0x80 >> 2 =
                // 0x20.
                row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// An encoded image with the facts its directory entry repeats. They must agree with the arguments
// iconImage got for data, since nothing compares them.
struct Image {
    int size;
    int colours;
    int bitsPerPixel;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> iconFile(const std::vector<Image>& images) {
    std::vector<std::uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<unsigned>(images.size()));
    // The first image starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 3 =
    // 54. The two-colour image takes 40 + 8 + (4 + 4) * 32 = 304 bytes, so the second starts at
    // 358.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const Image& image : images) {
        out.push_back(static_cast<std::uint8_t>(image.size));
        out.push_back(static_cast<std::uint8_t>(image.size));
        out.push_back(static_cast<std::uint8_t>(image.colours));
        out.push_back(0);
        put16(out, 1);
        put16(out, image.bitsPerPixel);
        put32(out, static_cast<std::uint32_t>(image.data.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(image.data.size());
    }
    // Must follow the order of the entries above, because their offsets were added up in that
    // order.
    for (const Image& image : images) {
        out.insert(out.end(), image.data.begin(), image.data.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: makeicon PICTURE32.txt PICTURE16.txt OUTPUT.ico\n");
        return 2;
    }
    try {
        const Picture large = readPicture(argv[1], 32);
        const Picture small = readPicture(argv[2], 16);
        const std::vector<std::uint8_t> icon = iconFile({
            {32, 2, 1, iconImage(twoColours(large), 1, kPalette2, 2)},
            {32, 16, 4, iconImage(large, 4, kPalette16, 16)},
            {16, 16, 4, iconImage(small, 4, kPalette16, 16)},
        });
        // Opened only after both pictures are read and encoded, so a bad picture throws before an
        // existing icon is truncated.
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(icon.data()),
                  static_cast<std::streamsize>(icon.size()));
        return out ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "makeicon: %s\n", error.what());
        return 1;
    }
}
