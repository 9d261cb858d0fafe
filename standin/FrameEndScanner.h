#pragma once

#include <cstdint>

// Follows a frame stream byte by byte, as the decoder reads it, to tell where the frame ends:
// a 3 ends it unless it is the green or blue of a pixel.
class FrameEndScanner {
  public:
    // Takes the next byte of the stream; true when it is the frame end.
    bool isFrameEnd(std::uint8_t byte) {
        if (colourBytesLeft_ > 0) {
            --colourBytesLeft_;
            return false;
        }
        if (byte == 3) {
            return true;
        }
        if (byte == 1) {
            started_ = true;
        } else if (byte != 2 && started_) {
            colourBytesLeft_ = 2;
        }
        return false;
    }

  private:
    bool started_ = false;
    int colourBytesLeft_ = 0;
};
