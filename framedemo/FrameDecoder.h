#pragma once

#include <cstddef>
#include <optional>

#include "FrameCanvas.h"
#include "FrameDumpBuffer.h"

enum class FrameDecodeResult {
    Complete,    // the scan met a frame end
    Incomplete,  // the scan passed the last token position without meeting one
    Malformed,   // the stream held more column starts than a column position can count
};

// Where the markers of one decode stood, for whoever looks into a dump.
struct FrameDecodeTrace {
    std::optional<std::size_t> firstFrameStart;  // buffer index
    std::optional<std::size_t> frameEnd;         // buffer index
    std::size_t columnStarts = 0;                // those that moved the column
};

// Decodes a frame-dump stream onto a canvas in one forward pass.
//
// Token bytes: 1 starts a frame (clears the canvas; pixels are painted from then on), 2 starts
// the next column (x += 2, y = 0), 3 ends the frame. After a frame start any other byte is the red
// of a pixel whose green and blue follow and are never read as markers; before it, such a byte is
// skipped. Each stream pixel is painted two canvas pixels wide.
class FrameDecoder {
  public:
    static constexpr std::size_t kFirstTokenPosition = 1;
    static constexpr std::size_t kLastTokenPosition = 34407;

    static FrameDecodeResult decode(const FrameDumpBuffer& buffer, FrameCanvas& canvas,
                                    FrameDecodeTrace* trace = nullptr);
};
