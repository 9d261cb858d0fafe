#include "CloseButton.h"

namespace camera::close_button {
namespace {

constexpr int kCaptionButtons = 3;  // minimise, maximise, close

}  // namespace

Rect closeButton(const CaptionLayout& layout) {
    const Rect& window = layout.window;
    if (layout.captionButtons) {
        const Rect& buttons = *layout.captionButtons;
        const int width = (buttons.right - buttons.left) / kCaptionButtons;
        const int left = layout.rightToLeft ? buttons.left : buttons.right - width;
        return {window.left + left, window.top + buttons.top, window.left + left + width,
                window.top + buttons.bottom};
    }
    // A maximised window's frame lies off the screen, and the button reaches the screen's top and
    // outer edges there; otherwise the frame around it is the frame's.
    const int side = layout.maximised ? layout.frameWidth : 0;
    const int top = layout.maximised ? 0 : layout.frameHeight;
    Rect button = {};
    button.top = window.top + top;
    button.bottom = window.top + layout.frameHeight + layout.buttonHeight;
    if (layout.rightToLeft) {
        button.left = window.left + layout.frameWidth - side;
        button.right = window.left + layout.frameWidth + layout.buttonWidth;
    } else {
        button.left = window.right - layout.frameWidth - layout.buttonWidth;
        button.right = window.right - layout.frameWidth + side;
    }
    return button;
}

bool onCloseButton(const CaptionLayout& layout, Point point) {
    const Rect button = closeButton(layout);
    return point.x >= button.left && point.x < button.right && point.y >= button.top &&
           point.y < button.bottom;
}

}  // namespace camera::close_button
