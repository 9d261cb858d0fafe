#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FrameEndScanner.h"
#include "FrameStreamCases.h"
#include "TestPicture.h"

namespace {

// The index of the frame end in the bytes, or -1 when the scanner finds none.
int frameEndIndex(const std::vector<std::uint8_t>& bytes) {
    FrameEndScanner scanner;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (scanner.isFrameEnd(bytes[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TEST(FrameEndScannerTest, EndsWhereTheDecoderEnds) {
    // Every stream case that decodes to Complete ends at its last 3 that is not a colour; the
    // scanner must agree with the decoder on all of them.
    for (const stream_cases::StreamCase& c : stream_cases::table()) {
        SCOPED_TRACE(c.name);
        const int end = frameEndIndex(c.bytes);
        if (c.result == FrameDecodeResult::Complete) {
            ASSERT_GE(end, 0);
            FrameDumpBuffer truncated;
            std::copy(c.bytes.begin(), c.bytes.begin() + end, truncated.data() + 1);
            RecordingCanvas canvas;
            EXPECT_EQ(FrameDecoder::decode(truncated, canvas), FrameDecodeResult::Incomplete)
                << "the frame end lies earlier than the scanner says";
        } else {
            EXPECT_EQ(end, -1);
        }
    }
    const std::vector<std::uint8_t> picture = test_picture::stream();
    EXPECT_EQ(frameEndIndex(picture), static_cast<int>(picture.size()) - 1);
}

TEST(FrameEndScannerTest, ColourBytesThatLookLikeMarkersDoNotEndTheFrame) {
    EXPECT_EQ(frameEndIndex({1, 50, 3, 3, 3}), 4);
    EXPECT_EQ(frameEndIndex({7, 3}), 1) << "before a frame start every byte is a token";
    EXPECT_EQ(frameEndIndex({1, 2, 9, 1, 2, 3}), 5);
}

}  // namespace
