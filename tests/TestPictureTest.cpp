/*
 * Decodes the test picture's stream with FrameDecoder onto a RecordingCanvas and compares the
 * recorded calls with what pixelAt gives, so that the stream and pixelAt cannot drift apart
 * unnoticed.
 */
#include <gtest/gtest.h>

#include "FrameDecoder.h"
#include "RecordingCanvas.h"
#include "TestPicture.h"

namespace {

TEST(TestPictureTest, IsOneCompleteFrameOfEightyColumnsThatFitsTheScan) {
    const std::vector<std::uint8_t> stream = test_picture::stream();
    ASSERT_LE(stream.size(), FrameDecoder::kLastTokenPosition);

    FrameDumpBuffer buffer;
    // Written from index 1, so n bytes end at index n; hence the limit asserted above.
    std::copy(stream.begin(), stream.end(), buffer.data() + 1);
    RecordingCanvas canvas;
    ASSERT_EQ(FrameDecoder::decode(buffer, canvas), FrameDecodeResult::Complete);

    const std::size_t pixels = test_picture::kColumns * test_picture::kRows;
    ASSERT_EQ(canvas.calls.size(), 1 + 2 * pixels);
    EXPECT_EQ(canvas.calls[0], CanvasCall::clear());
    for (int column = 0; column < test_picture::kColumns; ++column) {
        for (int row = 0; row < test_picture::kRows; ++row) {
            const test_picture::Rgb rgb = test_picture::pixelAt(column, row);
            ASSERT_FALSE(rgb.red >= 1 && rgb.red <= 3) << column << "," << row;
            const Color expected = makeColor(rgb.red, rgb.green, rgb.blue);
            // After the clear come two calls a pixel, column by column; the first of each pair is
            // compared.
            const std::size_t call = 1 + 2 * (column * test_picture::kRows + row);
            ASSERT_EQ(canvas.calls[call], CanvasCall::pixel(2 + 2 * column, row, expected));
        }
    }
}

}  // namespace
