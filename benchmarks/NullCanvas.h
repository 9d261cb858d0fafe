#pragma once

#include "FrameCanvas.h"

// A canvas that draws nothing, kept out of line so that the decoder's calls are real calls.
class NullCanvas final : public FrameCanvas {
  public:
    void clear() override;
    void setPixel(int x, int y, Color color) override;
};
