#pragma once

#include <stdexcept>
#include <string>

#include "CameraLibrary.h"
#include "FrameCanvas.h"

// What the dump needs of the frame viewer window: its log text box and its picture area.
class FrameDumpView {
  public:
    virtual ~FrameDumpView() = default;

    // Replaces the log's whole text.
    virtual void setLogText(const std::string& text) = 0;
    // Adds text at the end of the log, as reading it and writing it back longer would.
    virtual void appendLog(const std::string& text) = 0;
    // Returns once the log, as it now reads, is on the screen.
    virtual void repaintLog() = 0;
    // Sets the picture area's coordinates to pixels from its top-left corner and returns it as
    // the canvas to decode onto.
    virtual FrameCanvas& pictureInPixels() = 0;
};

// One "Dump Frame": ping, dump into a fresh buffer, log each stage, decode onto the picture.
// A library that wrote outside the buffer stops the dump with a BufferOverrunError before the
// buffer is decoded.
void dumpFrame(camera::CameraLibrary& camera, FrameDumpView& view);

class BufferOverrunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the report says of a library that went outside the dump buffer: where, how ("wrote",
// "read"), and how far (1 for the byte right next to the buffer). A reach found by the guard
// bytes is exact; one found by a fault in the memory beyond them is where the library was
// stopped, and it may have meant to go further: "at least".
enum class BufferSide { PastTheEnd, BeforeTheStart };
enum class ReachKnown { Exactly, AtLeast };
std::string bufferOverrunReport(const std::string& libraryPath, BufferSide side, const char* access,
                                std::size_t bytes, ReachKnown known = ReachKnown::Exactly);
