#pragma once

#include <windows.h>

#include "FrameCanvas.h"

// The picture area's window class: a plain child that takes the focus and keeps no copy of what
// is drawn on it, so a repaint shows only its background.
inline constexpr const char* kPictureWindowClass = "FramePicture";
void registerPictureWindowClass(HINSTANCE instance);

// Draws straight onto a picture window's device context, in pixels from its client area's
// top-left corner. Each call shows on the screen as it is made.
class PictureCanvas final : public FrameCanvas {
  public:
    explicit PictureCanvas(HWND picture);
    ~PictureCanvas() override;
    PictureCanvas(const PictureCanvas&) = delete;
    PictureCanvas& operator=(const PictureCanvas&) = delete;

    void clear() override;
    void setPixel(int x, int y, Color color) override;

  private:
    HWND picture_;
    HDC deviceContext_;
};
