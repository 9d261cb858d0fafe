/*
 * Pairs short frame streams with the result and the exact canvas calls that decoding them must
 * give. In a stream 1 starts a frame and clears the canvas, 2 moves to the top of the next column,
 * and 3 ends the frame. After a frame start, another value begins a colour of three bytes, taken
 * as they are even when they look like markers. The expected calls are put together from kClear
 * and pixelPair with join, in the order in which they must happen.
 */
#pragma once

// The frame-stream cases that matter, shared by the decoder's unit tests and the seeds of its
// fuzzer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "FrameDecoder.h"
#include "RecordingCanvas.h"

namespace stream_cases {

// A pixel of the stream is two canvas pixels wide, the left one painted first. This is why a
// column start moves x by 2.
inline std::vector<CanvasCall> pixelPair(int x, int y, Color color) {
    return {CanvasCall::pixel(x, y, color), CanvasCall::pixel(x + 1, y, color)};
}

// Keeps the order of the parts, which matters because the calls are compared as a sequence.
inline std::vector<CanvasCall> join(std::initializer_list<std::vector<CanvasCall>> parts) {
    std::vector<CanvasCall> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline const std::vector<CanvasCall> kClear = {CanvasCall::clear()};

struct StreamCase {
    std::string name;
    // Index 0 of the buffer is left out, so a user of these bytes has to copy them to index 1
    // onwards. An empty list stands for a buffer left all zero.
    std::vector<std::uint8_t> bytes;  // from index 1
    FrameDecodeResult result;
    std::vector<CanvasCall> calls;
};

inline void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

// Builds a new list at each call. As an example, {1, 5, 5, 5, 6, 6, 6, 2, 7, 7, 7, 3} clears,
// paints at (0, 0) and (0, 1), then moves to x = 2 and back to row 0 for the third colour. A
// second 1 in a stream clears again but leaves x and y where they were.
inline std::vector<StreamCase> table() {
    return {
        StreamCase{"AllZero", {}, FrameDecodeResult::Incomplete, {}},
        StreamCase{"StartThenEnd", {1, 3}, FrameDecodeResult::Complete, kClear},
        StreamCase{"EndBeforeStart", {3, 1}, FrameDecodeResult::Complete, {}},
        StreamCase{"ColumnStartsBeforeFrameStartMoveX",
                   {2, 2, 1, 10, 20, 30, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(4, 0, makeColor(10, 20, 30))})},
        StreamCase{"MarkerValuesInsideATripleAreColours",
                   {1, 50, 3, 2, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(0, 0, makeColor(50, 3, 2))})},
        StreamCase{"ByteBeforeFrameStartIsSkippedAlone",
                   {7, 1, 9, 9, 9, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(0, 0, makeColor(9, 9, 9))})},
        StreamCase{"ZeroAfterFrameStartIsBlackPixel",
                   {1, 0, 0, 0, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(0, 0, makeColor(0, 0, 0))})},
        StreamCase{"FirstColumnStartMovesToX2",
                   {1, 2, 5, 6, 7, 8, 9, 10, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(2, 0, makeColor(5, 6, 7)),
                         pixelPair(2, 1, makeColor(8, 9, 10))})},
        StreamCase{"PixelsDirectlyAfterFrameStartAtX0",
                   {1, 5, 6, 7, 8, 9, 10, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(0, 0, makeColor(5, 6, 7)),
                         pixelPair(0, 1, makeColor(8, 9, 10))})},
        StreamCase{
            "ColumnStartReturnsToTopRow",
            {1, 5, 5, 5, 6, 6, 6, 2, 7, 7, 7, 3},
            FrameDecodeResult::Complete,
            join({kClear, pixelPair(0, 0, makeColor(5, 5, 5)), pixelPair(0, 1, makeColor(6, 6, 6)),
                  pixelPair(2, 0, makeColor(7, 7, 7))})},
        StreamCase{"SecondFrameStartClearsButKeepsPosition",
                   {1, 2, 5, 5, 5, 1, 6, 6, 6, 3},
                   FrameDecodeResult::Complete,
                   join({kClear, pixelPair(2, 0, makeColor(5, 5, 5)), kClear,
                         pixelPair(2, 1, makeColor(6, 6, 6))})},
    };
}

// 16383 column starts take x to 32766, a pixel is painted there, and one more column start
// cannot be counted; a pixel and a frame end follow that must never be reached.
inline std::vector<std::uint8_t> tooManyColumnStarts() {
    // The sum follows the stream's parts: frame start, column starts, a colour, the column start
    // too many, a colour and the frame end. Filling with 2 writes all the column starts at once,
    // and the other bytes are set below.
    std::vector<std::uint8_t> bytes(1 + 16383 + 3 + 1 + 3 + 1, 2);
    bytes[0] = 1;
    const std::size_t pixel = 1 + 16383;
    bytes[pixel] = bytes[pixel + 1] = bytes[pixel + 2] = 9;
    // Skips the three colour bytes and the extra column start, which keeps its 2. With pixel at
    // 16384, after is 16388 and the frame end falls on 16391, the last index.
    const std::size_t after = pixel + 4;
    bytes[after] = bytes[after + 1] = bytes[after + 2] = 8;
    bytes[after + 3] = 3;
    return bytes;
}

}  // namespace stream_cases
