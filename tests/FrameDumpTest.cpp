/*
 * Runs dumpFrame against a fake camera library and a view that records what it is told, then
 * compares the log, the repaints and the painted pixels with what the camera returned. The fake's
 * behaviour lives in the global fake_camera::state(): a test sets results, frame or stray writes
 * there before the call and reads the recorded calls after it. The view keeps repaints and the
 * request for the picture in one list, so their order can be checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeCamera.h"
#include "FrameDump.h"
#include "RecordingCanvas.h"

namespace {

using testing::ElementsAre;

// Records the log as it is at every repaint, and when the picture is taken for decoding.
class RecordingView : public FrameDumpView {
  public:
    void setLogText(const std::string& text) override { log = text; }
    void appendLog(const std::string& text) override { log += text; }
    // Stores the whole log as it stands, so an event shows what a user would see at that moment,
    // and text added without a repaint appears in no event.
    void repaintLog() override { events.push_back("repaint: " + log); }
    FrameCanvas& pictureInPixels() override {
        events.push_back("picture");
        return canvas;
    }

    // Text left from before the dump. It must be gone by the first repaint, which shows that the
    // log is replaced and not added to.
    std::string log = "typed by the user";
    std::vector<std::string> events;
    RecordingCanvas canvas;
};

class FrameDumpTest : public testing::Test {
  protected:
    // The state is global and would carry over from one test to the next. SetUp runs after the
    // members are built, so calls recorded while building them are dropped too.
    void SetUp() override { fake_camera::state() = {}; }

    // Declared before the library, which is constructed from it; members are built in the order of
    // declaration.
    fake_camera::Loader loader;
    camera::CameraLibrary library{loader, "C:\\KIV.dll"};
    RecordingView view;
};

TEST_F(FrameDumpTest, LogsEachStageRepaintingAsItGoesAndDecodesTheDump) {
    fake_camera::state().frame = {1, 10, 20, 30, 3};
    dumpFrame(library, view);

    // "Dumping Frame...." is repainted before its result is known, so the stage is visible while
    // the camera works. The closing "Image Dump Complete" gets no repaint call.
    EXPECT_THAT(view.events,
                ElementsAre("repaint: Ping....OK\r\n", "repaint: Ping....OK\r\nDumping Frame....",
                            "repaint: Ping....OK\r\nDumping Frame....OK\r\n", "picture"));
    EXPECT_EQ(view.log, "Ping....OK\r\nDumping Frame....OK\r\nImage Dump Complete");
    EXPECT_TRUE(fake_camera::state().dumpBufferWasZero);
    EXPECT_THAT(view.canvas.calls,
                ElementsAre(CanvasCall::clear(), CanvasCall::pixel(0, 0, makeColor(10, 20, 30)),
                            CanvasCall::pixel(1, 0, makeColor(10, 20, 30))));
    EXPECT_EQ(fake_camera::state().calls,
              (std::vector<fake_camera::Call>{{"CAM_Ping", ""}, {"CAM_DumpFrame", ""}}));
}

struct DumpCase {
    const char* name;
    std::int32_t ping;
    std::int32_t dump;
    std::vector<std::uint8_t> frame;
    const char* log;
};

// GoogleTest finds this by argument type and prints the name in place of the bytes, which run to
// thousands in one case.
void PrintTo(const DumpCase& c, std::ostream* out) {
    *out << c.name;
}

class FrameDumpCaseTest : public FrameDumpTest, public testing::WithParamInterface<DumpCase> {};

// The last line of the log depends on the stream and not on the return values: with both calls
// failed, {1, 3} still logs "Image Dump Complete". A result of 65537 or -65535 has 1 in its low 16
// bits and must still read as FAILED.
TEST_P(FrameDumpCaseTest, LogReadsAsTheResultsAndTheStreamSay) {
    const DumpCase& c = GetParam();
    fake_camera::state().results = {{"CAM_Ping", c.ping}, {"CAM_DumpFrame", c.dump}};
    fake_camera::state().frame = c.frame;
    dumpFrame(library, view);
    EXPECT_EQ(view.log, c.log);
}

// Each of the 16384 column starts moves x by 2, to 32768 in all, one more than a signed 16-bit
// number holds. The frame end behind them must not be reached.
std::vector<std::uint8_t> tooManyColumnStarts() {
    std::vector<std::uint8_t> frame(1 + 16384 + 1, 2);
    frame.front() = 1;
    frame.back() = 3;
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDumpCaseTest,
    testing::Values(
        DumpCase{"PingFails",
                 0,
                 1,
                 {1, 3},
                 "Ping....FAILED\r\nDumping Frame....OK\r\nImage Dump Complete"},
        DumpCase{
            "BothFailUntouchedBuffer", 2, -1, {}, "Ping....FAILED\r\nDumping Frame....FAILED\r\n"},
        DumpCase{"SixteenBitWrapIsNoSuccess",
                 65537,
                 -65535,
                 {1, 3},
                 "Ping....FAILED\r\nDumping Frame....FAILED\r\nImage Dump Complete"},
        DumpCase{"NoFrameEnd", 1, 1, {1, 9, 9, 9}, "Ping....OK\r\nDumping Frame....OK\r\n"},
        DumpCase{"Malformed", 1, 1, tooManyColumnStarts(),
                 "Ping....OK\r\nDumping Frame....OK\r\n"}),
    [](const testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

// A library that wrote just outside the buffer stops the dump after its call: nothing is decoded
// from a buffer the library did not keep to.
TEST_F(FrameDumpTest, AWriteJustOutsideTheBufferStopsTheDumpBeforeTheDecode) {
    struct Case {
        std::ptrdiff_t offset;
        const char* report;
    };
    // Offsets count from the buffer's first byte, so 40001 is 1 byte past the last index, 40000,
    // and 40100 is 100 bytes past it.
    const Case cases[] = {
        {40001,
         "C:\\KIV.dll wrote 1 byte past the end of the 40001-byte frame buffer. It expects a "
         "larger buffer than this camera's 40001 bytes"},
        {40100, "C:\\KIV.dll wrote 100 bytes past the end of the 40001-byte frame buffer."},
        {-1, "C:\\KIV.dll wrote 1 byte before the start of the 40001-byte frame buffer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // SetUp runs once for the whole test, so the loop resets the camera and the events itself;
        // otherwise the calls and events of one case would show in the next.
        fake_camera::state() = {};
        fake_camera::state().frame = {1, 10, 20, 30, 3};
        fake_camera::state().strayWrites = {c.offset};
        view.events.clear();
        try {
            dumpFrame(library, view);
            ADD_FAILURE() << "the dump went on";
        } catch (const BufferOverrunError& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.report));
        }
        EXPECT_THAT(view.events, testing::Not(testing::Contains("picture")));
        EXPECT_TRUE(view.canvas.calls.empty());
    }
}

}  // namespace
