// framedump: shows what framedemo would paint of a frame dump (a recorded dump-0001.bin, or any
// file of at most 40001 bytes, from buffer index 0), without Windows.
//
//   framedump DUMP.bin PICTURE.png
//
// Writes the picture area as a PNG (each stream pixel two pixels wide, the area's size, its
// background where nothing is painted) and prints what the decode met.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "FrameDumpImage.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "framedump: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: framedump DUMP.bin PICTURE.png");
    }
    const std::string dumpPath = argv[1];
    const std::string picturePath = argv[2];
    std::ifstream file(dumpPath, std::ios::binary);
    if (!file) {
        return fail("cannot read '" + dumpPath + "'");
    }
    const std::vector<std::uint8_t> dump((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    if (file.bad()) {
        return fail("cannot read '" + dumpPath + "'");
    }
    if (dump.size() > FrameDumpBuffer::kSize) {
        return fail("'" + dumpPath + "' holds " + std::to_string(dump.size()) +
                    " bytes; a frame dump holds at most 40001");
    }
    const frame_dump::Report report = frame_dump::render(dump);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(report.image.pixels.size() * 3);
    for (std::uint32_t pixel : report.image.pixels) {
        rgb.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
    }
    if (!stbi_write_png(picturePath.c_str(), report.image.width, report.image.height, 3, rgb.data(),
                        report.image.width * 3)) {
        return fail("cannot write '" + picturePath + "'");
    }
    for (const std::string& line : frame_dump::describe(report)) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("picture: %s (%d x %d)\n", picturePath.c_str(), report.image.width,
                report.image.height);
    return 0;
}
