// framedump's view of a dump, checked against the same stream cases as the decoder.
#include <gtest/gtest.h>

#include <algorithm>

#include "FrameDumpImage.h"
#include "FrameStreamCases.h"
#include "TestPicture.h"

namespace {

// The stream begins at index 1 of a dump, so it is shifted by one and index 0 stays zero: {1, 3}
// becomes {0, 1, 3}. An empty stream gives a single zero byte.
std::vector<std::uint8_t> dumpWith(const std::vector<std::uint8_t>& fromIndexOne) {
    std::vector<std::uint8_t> dump(fromIndexOne.size() + 1, 0);
    std::copy(fromIndexOne.begin(), fromIndexOne.end(), dump.begin() + 1);
    return dump;
}

TEST(FrameDumpImageTest, EachStreamCaseGivesItsResultLineAndPixelCount) {
    for (const stream_cases::StreamCase& c : stream_cases::table()) {
        SCOPED_TRACE(c.name);
        const frame_dump::Report report = frame_dump::render(dumpWith(c.bytes));
        const char* expected = c.result == FrameDecodeResult::Complete     ? "result: complete"
                               : c.result == FrameDecodeResult::Incomplete ? "result: no frame end"
                                                                           : "result: malformed";
        EXPECT_EQ(frame_dump::describe(report).at(0), expected);
        const auto pixelCalls = std::count_if(c.calls.begin(), c.calls.end(), [](const auto& call) {
            return call.kind == CanvasCall::SetPixel;
        });
        // One pixel of the stream is painted as two canvas pixels side by side, while the report
        // counts it once: two colour triples make four SetPixel calls and a count of 2. Doubling
        // the count, rather than halving the calls, lets an odd number of calls fail.
        EXPECT_EQ(report.pixels * 2, static_cast<std::size_t>(pixelCalls));
    }
}

// The built-in picture: 80 columns of 143 pixels from x = 2, on the grey background.
TEST(FrameDumpImageTest, TheBuiltInPictureIsReportedAndDrawnAsFramedemoShowsIt) {
    const std::vector<std::uint8_t> stream = test_picture::stream();
    const frame_dump::Report report = frame_dump::render(dumpWith(stream));
    // The stream's last byte is its frame end, at size() - 1 there and at size() in the dump
    // because of the shift.
    const std::vector<std::string> expected = {
        "result: complete",
        "frame start: index 1",
        "frame end: index " + std::to_string(stream.size()),
        "columns: 80",
        "pixels: 11440",
    };
    EXPECT_EQ(frame_dump::describe(report), expected);
    ASSERT_EQ(report.image.width, 161);
    ASSERT_EQ(report.image.height, 145);
    // Pixels are stored row by row, 161 to a row, with red in the lowest byte of a colour.
    const auto at = [&](int x, int y) { return report.image.pixels[y * 161 + x]; };
    EXPECT_EQ(at(0, 10), 0x00808080u);    // background
    EXPECT_EQ(at(22, 10), 0x0000FFFFu);   // yellow bar
    EXPECT_EQ(at(23, 10), 0x0000FFFFu);   // two pixels wide
    EXPECT_EQ(at(82, 119), 0x00008CFFu);  // orange disc
    EXPECT_EQ(at(22, 143), 0x00808080u);  // below the last row
    // An empty dump lacks even index 0, and must still give a report.
    EXPECT_EQ(frame_dump::describe(frame_dump::render({})).at(1), "frame start: none");
}

}  // namespace
