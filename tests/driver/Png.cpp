/*
 * Unpacks a picture into RGB bytes, three per pixel, and has stb_image_write store them as a PNG.
 * An empty picture is refused before a file is touched.
 */
#include "Png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace driver {

bool savePng(const std::string& path, const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) {
        return false;
    }
    // The pixel 0x00332211 becomes the bytes 0x11, 0x22, 0x33.
    std::vector<std::uint8_t> rgb;
    rgb.reserve(picture.pixels.size() * 3);
    for (std::uint32_t pixel : picture.pixels) {
        // 0x00BBGGRR: red in the low byte.
        rgb.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
        rgb.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
    }
    return stbi_write_png(path.c_str(), picture.width, picture.height, 3, rgb.data(),
                          picture.width * 3) != 0;
}

}  // namespace driver
