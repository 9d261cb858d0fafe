#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FrameDecoder.h"

// What framedemo would show of one frame dump: its picture area and what the decode met.
namespace frame_dump {

// The picture area at 96 DPI, and the background Wine gives it where nothing is painted.
inline constexpr int kPictureWidth = 161;
inline constexpr int kPictureHeight = 145;
inline constexpr std::uint32_t kWineBackground = 0x00808080;  // 0x00BBGGRR

struct Image {
    int width = kPictureWidth;
    int height = kPictureHeight;
    std::vector<std::uint32_t> pixels;  // 0x00BBGGRR, row by row from the top
};

struct Report {
    FrameDecodeResult result;
    FrameDecodeTrace trace;
    std::size_t pixels = 0;  // stream pixels, each two screen pixels wide
    Image image;
};

// Decodes a dump: bytes from index 0, at most 40001 of them (the rest of the buffer is zero).
Report render(const std::vector<std::uint8_t>& dump);

// The report as the command prints it, one "name: value" line each.
std::vector<std::string> describe(const Report& report);

}  // namespace frame_dump
