#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameDecoder.h"
#include "RecordingCanvas.h"

namespace {

// Places bytes in a fresh buffer starting at `first`; every other byte stays 0.
FrameDumpBuffer bufferWith(const std::vector<std::uint8_t>& bytes, std::size_t first = 1) {
    FrameDumpBuffer buffer;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        buffer.at(first + i) = bytes[i];
    }
    return buffer;
}

std::vector<CanvasCall> pixelPair(int x, int y, Color color) {
    return {CanvasCall::pixel(x, y, color), CanvasCall::pixel(x + 1, y, color)};
}

std::vector<CanvasCall> join(std::initializer_list<std::vector<CanvasCall>> parts) {
    std::vector<CanvasCall> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

const std::vector<CanvasCall> kClear = {CanvasCall::clear()};

struct StreamCase {
    std::string name;
    std::vector<std::uint8_t> bytes;  // from index 1
    FrameDecodeResult result;
    std::vector<CanvasCall> calls;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class FrameDecoderStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(FrameDecoderStreamTest, PaintsAndReturnsAsTheStreamSays) {
    const StreamCase& c = GetParam();
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(bufferWith(c.bytes), canvas), c.result);
    EXPECT_EQ(canvas.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FrameDecoderStreamTest,
    testing::Values(StreamCase{"AllZero", {}, FrameDecodeResult::Incomplete, {}},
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
                    StreamCase{"ColumnStartReturnsToTopRow",
                               {1, 5, 5, 5, 6, 6, 6, 2, 7, 7, 7, 3},
                               FrameDecodeResult::Complete,
                               join({kClear, pixelPair(0, 0, makeColor(5, 5, 5)),
                                     pixelPair(0, 1, makeColor(6, 6, 6)),
                                     pixelPair(2, 0, makeColor(7, 7, 7))})},
                    StreamCase{"SecondFrameStartClearsButKeepsPosition",
                               {1, 2, 5, 5, 5, 1, 6, 6, 6, 3},
                               FrameDecodeResult::Complete,
                               join({kClear, pixelPair(2, 0, makeColor(5, 5, 5)), kClear,
                                     pixelPair(2, 1, makeColor(6, 6, 6))})}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(FrameDecoderTest, NeverReadsIndexZero) {
    FrameDumpBuffer buffer;
    buffer.at(0) = 3;
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(buffer, canvas), FrameDecodeResult::Incomplete);
    EXPECT_TRUE(canvas.calls.empty());
}

TEST(FrameDecoderTest, StreamWithoutFrameEndPaintsBlackDownTheColumnToTheLastPosition) {
    // Frame start at 1, one red pixel at 2..4; from 5 on the zeros are black pixels.
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(bufferWith({1, 200, 0, 0}), canvas),
              FrameDecodeResult::Incomplete);

    // Pixel reds sit at 2, 5, 8, ... up to the last at most 34407.
    const int pixels = (34407 - 2) / 3 + 1;
    ASSERT_EQ(canvas.calls.size(), 1u + 2u * pixels);
    EXPECT_EQ(canvas.calls[1], CanvasCall::pixel(0, 0, makeColor(200, 0, 0)));
    EXPECT_EQ(canvas.calls.back(), CanvasCall::pixel(1, pixels - 1, makeColor(0, 0, 0)));
}

TEST(FrameDecoderTest, LastTokenPositionReadsTwoBytesFurtherAndNoMore) {
    // Frame start at 34406, a pixel whose red is at 34407 takes green and blue from 34408 and
    // 34409, so the 3 at 34408 is a colour; the 3 at 34410 lies past the scan.
    FrameDumpBuffer buffer = bufferWith({1, 9, 3, 7, 3}, 34406);
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(buffer, canvas), FrameDecodeResult::Incomplete);
    EXPECT_EQ(canvas.calls, join({kClear, pixelPair(0, 0, makeColor(9, 3, 7))}));
}

TEST(FrameDecoderTest, FrameEndAtLastTokenPositionCompletes) {
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(bufferWith({3}, 34407), canvas), FrameDecodeResult::Complete);
    EXPECT_EQ(FrameDecoder::decode(bufferWith({3}, 34408), canvas), FrameDecodeResult::Incomplete);
}

TEST(FrameDecoderTest, TooManyColumnStartsStopAtThatByteAsMalformed) {
    // 16383 column starts take x to 32766; the 16384th cannot be counted.
    std::vector<std::uint8_t> bytes = {1};
    bytes.insert(bytes.end(), 16383, 2);
    bytes.insert(bytes.end(), {9, 9, 9, 2, 8, 8, 8, 3});
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(bufferWith(bytes), canvas), FrameDecodeResult::Malformed);
    EXPECT_EQ(canvas.calls, join({kClear, pixelPair(32766, 0, makeColor(9, 9, 9))}));
}

}  // namespace
