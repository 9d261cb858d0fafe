#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameDecoder.h"
#include "FrameStreamCases.h"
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

using stream_cases::join;
using stream_cases::kClear;
using stream_cases::pixelPair;
using stream_cases::StreamCase;

class FrameDecoderStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(FrameDecoderStreamTest, PaintsAndReturnsAsTheStreamSays) {
    const StreamCase& c = GetParam();
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(bufferWith(c.bytes), canvas), c.result);
    EXPECT_EQ(canvas.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameDecoderStreamTest, testing::ValuesIn(stream_cases::table()),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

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
    RecordingCanvas canvas;
    EXPECT_EQ(FrameDecoder::decode(bufferWith(stream_cases::tooManyColumnStarts()), canvas),
              FrameDecodeResult::Malformed);
    EXPECT_EQ(canvas.calls, join({kClear, pixelPair(32766, 0, makeColor(9, 9, 9))}));
}

}  // namespace
