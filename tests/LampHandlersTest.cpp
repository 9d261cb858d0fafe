/*
 * Drives the lamp handlers with a fake camera and a panel that records, and checks the order of
 * light commands, colours, repaints and waits. The camera logs its calls in the global
 * fake_camera::state(), apart from the panel's events. The panel therefore copies new camera calls
 * into its own list before it adds a colour, wait or message, which gives one sequence to compare.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeCamera.h"
#include "LampHandlers.h"

namespace {

using testing::ElementsAre;

// Records the panel's operations and the camera's light commands in one sequence.
class RecordingPanel : public LampPanel {
  public:
    void setIndicatorColor(Color color) override {
        // Comes first, so that a light command sent before the colour change also stands before it
        // in the list.
        flushCameraCalls();
        char text[32];
        std::snprintf(text, sizeof text, "colour %06X", color);
        events.push_back(text);
    }
    void repaintNow() override { events.push_back("repaint"); }
    // Records the time without sleeping, so the sixteen cycles of the show, 16 seconds of waits,
    // run at once.
    void wait(int milliseconds) override {
        flushCameraCalls();
        events.push_back("wait " + std::to_string(milliseconds));
    }
    void showMessage(const char* text) override {
        flushCameraCalls();
        events.push_back(std::string("message ") + text);
    }

    // Moves the camera calls made since the last event into the sequence.
    void flushCameraCalls() {
        // The calls stay in the camera's list and seen marks how many have been copied, so a test
        // can still count them all afterwards. Emptying that list during a test would require
        // setting seen back to 0.
        auto& calls = fake_camera::state().calls;
        for (; seen < calls.size(); ++seen) {
            events.push_back(calls[seen].function + " " + calls[seen].argument);
        }
    }

    std::vector<std::string> events;
    std::size_t seen = 0;
};

class LampHandlersTest : public testing::Test {
  protected:
    void SetUp() override { fake_camera::state() = {}; }

    fake_camera::Loader loader;
    camera::CameraLibrary library{loader, "C:\\KIV.dll"};
    RecordingPanel panel;
};

TEST_F(LampHandlersTest, LightOnAndOffSendTheDigitCharactersAndRepaintTheNewColour) {
    // A result of 0 from the camera must not hold back the new colour or the repaint.
    fake_camera::state().results = {{"CAM_TrackLight", 0}};
    lightOff(library, panel);
    lightOn(library, panel);
    lightOn(library, panel);
    // 48 and 49 are the character codes of '0' and '1'. The second lightOn sends its command and
    // repaints again although the light is already on.
    EXPECT_THAT(panel.events, ElementsAre("CAM_TrackLight 48", "colour 004B00", "repaint",  //
                                          "CAM_TrackLight 49", "colour 00FF00", "repaint",  //
                                          "CAM_TrackLight 49", "colour 00FF00", "repaint"));
}

TEST_F(LampHandlersTest, ShowRunsSixteenOnOffCyclesThenSaysDemoDone) {
    blinkShow(library, panel);
    const std::vector<std::string> cycle = {
        "CAM_TrackLight 49", "colour 00FF00", "repaint", "wait 500",
        "CAM_TrackLight 48", "colour 004B00", "repaint", "wait 500"};
    // Stops the test on a wrong count, here 16 * 8 + 1 = 129, before the loop indexes the events.
    ASSERT_EQ(panel.events.size(), 16 * cycle.size() + 1);
    for (std::size_t i = 0; i < 16 * cycle.size(); ++i) {
        EXPECT_EQ(panel.events[i], cycle[i % cycle.size()]) << i;
    }
    EXPECT_EQ(panel.events.back(), "message Demo Done");
    // Two commands in each of 16 cycles. Counting in the camera's own list also catches a command
    // sent after the message, which the panel would not have copied.
    EXPECT_EQ(fake_camera::state().calls.size(), 32u);
}

}  // namespace
