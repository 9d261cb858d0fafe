#pragma once

#include <windows.h>

#include "ScreenCalls.h"

namespace camera {

// Whether a point that the system's low-level input hooks gave (physical, per-monitor screen
// coordinates) is on the form's close button, told from the window's rectangle, the system's
// measures and the window manager's drawing alone: the window answers no message while its call
// hangs. A program that is not aware of the DPI has its window's rectangle and the measures scaled
// (at 125 % and more), so the point is mapped into the window's coordinates first.
bool onTheCloseButton(const ScreenCalls& calls, HWND form, POINT physical);

}  // namespace camera
