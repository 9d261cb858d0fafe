/*
 * Stands in for a real canvas in tests: clears and pixels go into one list of plain values, so a
 * test can compare what was drawn, and in which order.
 */
#pragma once

#include <ostream>
#include <vector>

#include "FrameCanvas.h"

// A canvas that records every call, in order.
struct CanvasCall {
    enum Kind { Clear, SetPixel } kind;
    int x = 0;
    int y = 0;
    Color color = 0;

    // The other fields keep their zeros, so any two clears compare equal.
    static CanvasCall clear() { return {Clear}; }
    static CanvasCall pixel(int x, int y, Color color) { return {SetPixel, x, y, color}; }

    bool operator==(const CanvasCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CanvasCall& call) {
    if (call.kind == CanvasCall::Clear) {
        return out << "clear";
    }
    // std::hex stays set on a stream, so std::dec restores it for whatever is printed next.
    return out << "setPixel(" << call.x << ", " << call.y << ", 0x" << std::hex << call.color
               << std::dec << ")";
}

class RecordingCanvas : public FrameCanvas {
  public:
    void clear() override { calls.push_back(CanvasCall::clear()); }
    void setPixel(int x, int y, Color color) override {
        calls.push_back(CanvasCall::pixel(x, y, color));
    }

    std::vector<CanvasCall> calls;
};
