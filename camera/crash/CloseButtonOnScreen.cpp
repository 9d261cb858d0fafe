/*
 * Collects what the system tells of the form without sending it a message, and leaves the geometry
 * to close_button. The point is kept in two forms: logical for comparison with the window's
 * rectangle, physical for asking which window lies under it.
 */
#include "CloseButtonOnScreen.h"

#include "CloseButton.h"

namespace camera {

bool onTheCloseButton(const ScreenCalls& calls, HWND form, POINT physical) {
    RECT window = {};
    if (form == nullptr || IsIconic(form) || !GetWindowRect(form, &window)) {
        return false;
    }
    POINT logical = physical;
    // The per-monitor mapping goes first. Where it is missing or fails, the copy is reset before
    // the older mapping gets its turn; with neither, the point is used unmapped.
    if (calls.physicalToLogicalPerMonitor == nullptr ||
        !calls.physicalToLogicalPerMonitor(form, &logical)) {
        logical = physical;
        if (calls.physicalToLogical != nullptr) {
            calls.physicalToLogical(form, &logical);
        }
    }
    close_button::CaptionLayout layout = {};
    layout.window = {window.left, window.top, window.right, window.bottom};
    layout.frameWidth = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    layout.frameHeight = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    layout.buttonWidth = GetSystemMetrics(SM_CXSIZE);
    layout.buttonHeight = GetSystemMetrics(SM_CYSIZE);
    layout.maximised = IsZoomed(form) != FALSE;
    layout.rightToLeft = (GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    // DWMWA_CAPTION_BUTTON_BOUNDS (5): where the window manager draws the buttons, wider than the
    // measures say on Windows 10 and 11; none where it draws none (Windows 7 without Aero).
    constexpr DWORD kCaptionButtonBounds = 5;
    RECT drawn = {};
    // Success alone is not enough: an empty rectangle (left 0, right 0) leaves captionButtons
    // unset, so the measures decide.
    if (calls.windowAttribute != nullptr &&
        calls.windowAttribute(form, kCaptionButtonBounds, &drawn, sizeof drawn) == S_OK &&
        drawn.right > drawn.left) {
        layout.captionButtons =
            close_button::Rect{drawn.left, drawn.top, drawn.right, drawn.bottom};
    }
    const HWND under = calls.windowFromPhysicalPoint != nullptr
                           ? calls.windowFromPhysicalPoint(physical)
                           : WindowFromPoint(logical);
    // Geometry can't tell whether another window covers the button, so the window under the point
    // must also belong to the form.
    return close_button::onCloseButton(layout, {logical.x, logical.y}) &&
           GetAncestor(under, GA_ROOT) == form;
}

}  // namespace camera
