#pragma once

#include <cstdint>

#include "CameraLibrary.h"
#include "Color.h"

// The indicator's colours: the opening one is darker than the off colour on purpose, so the
// first "Light Off" is visible.
inline constexpr Color kIndicatorAtOpen = 0x00004000;
inline constexpr Color kIndicatorOn = 0x0000FF00;
inline constexpr Color kIndicatorOff = 0x00004B00;

inline constexpr int kBlinkCycles = 16;
inline constexpr int kBlinkHalfPeriodMs = 500;

// What the light handlers need of the tracking-light window.
class LampPanel {
  public:
    virtual ~LampPanel() = default;

    virtual void setIndicatorColor(Color color) = 0;
    // Returns once the window, with the indicator as now set, is on the screen.
    virtual void repaintNow() = 0;
    // Blocks the thread for the given time.
    virtual void wait(int milliseconds) = 0;
    // A modal message with only an OK button, captioned with the application title.
    virtual void showMessage(const char* text) = 0;
};

void lightOn(camera::CameraLibrary& camera, LampPanel& panel);
void lightOff(camera::CameraLibrary& camera, LampPanel& panel);
// Sixteen on/off cycles of half a second each, then "Demo Done".
void blinkShow(camera::CameraLibrary& camera, LampPanel& panel);
