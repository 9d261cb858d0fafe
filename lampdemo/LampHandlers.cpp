/*
 * Sends the camera a light command, then recolours the panel's indicator to match; the blink show
 * alternates these two steps.
 */
#include "LampHandlers.h"

namespace {

// The light commands are the digit characters, not the numbers 1 and 0.
constexpr std::uint8_t kLightOnCommand = static_cast<std::uint8_t>('1');
constexpr std::uint8_t kLightOffCommand = static_cast<std::uint8_t>('0');

}  // namespace

void lightOn(camera::CameraLibrary& camera, LampPanel& panel) {
    camera.trackLight(kLightOnCommand);
    panel.setIndicatorColor(kIndicatorOn);
    // In the show a blocking wait follows, so a repaint left to the message queue would come too
    // late.
    panel.repaintNow();
}

void lightOff(camera::CameraLibrary& camera, LampPanel& panel) {
    camera.trackLight(kLightOffCommand);
    panel.setIndicatorColor(kIndicatorOff);
    panel.repaintNow();
}

void blinkShow(camera::CameraLibrary& camera, LampPanel& panel) {
    // Two 500 ms waits a cycle: 16 cycles block the thread for at least 16 seconds.
    for (std::int16_t cycle = 0; cycle < kBlinkCycles; ++cycle) {
        lightOn(camera, panel);
        panel.wait(kBlinkHalfPeriodMs);
        lightOff(camera, panel);
        panel.wait(kBlinkHalfPeriodMs);
    }
    panel.showMessage("Demo Done");
}
