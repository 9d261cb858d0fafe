#pragma once

#include <optional>

// Where a window's close button is, told from its rectangle and the system's measures alone: the
// window whose call hangs answers no message, so nothing may be asked of it. Pure geometry, in the
// window's own (logical) coordinates; the caller maps a point from the system's input hooks, which
// are physical, into them first.
namespace camera::close_button {

struct Point {
    int x;
    int y;
};

struct Rect {
    int left;
    int top;
    int right;
    int bottom;
};

struct CaptionLayout {
    Rect window;  // the window's rectangle on the screen
    // Where the desktop window manager draws the caption's buttons (minimise, maximise, close:
    // the three of a plain overlapped window, of equal width since Windows 8), relative to the
    // window's top left corner; none where it draws none, and the system's measures tell.
    std::optional<Rect> captionButtons;
    int frameWidth;    // the sizing frame beside a button (SM_CXFRAME and SM_CXPADDEDBORDER)
    int frameHeight;   // above it (SM_CYFRAME and SM_CXPADDEDBORDER)
    int buttonWidth;   // SM_CXSIZE
    int buttonHeight;  // SM_CYSIZE
    bool maximised;    // the frame is off the screen: the button reaches the screen's edges
    bool rightToLeft;  // a mirrored window (WS_EX_LAYOUTRTL): the buttons stand at the left
};

// The close button's rectangle on the screen.
Rect closeButton(const CaptionLayout& layout);
// Whether the point (on the screen, in the window's coordinates) is on the close button: never on
// the sizing frame around it, which sizes the window.
bool onCloseButton(const CaptionLayout& layout, Point point);

}  // namespace camera::close_button
