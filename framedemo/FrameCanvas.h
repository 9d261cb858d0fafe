#pragma once

#include "Color.h"

// The drawing surface a frame is decoded onto.
class FrameCanvas {
  public:
    virtual ~FrameCanvas() = default;

    // Erases the whole drawing area to its background colour.
    virtual void clear() = 0;
    // Sets one pixel; x and y count from the top-left corner and are never negative. A position
    // outside the drawing area is dropped.
    virtual void setPixel(int x, int y, Color color) = 0;
};
