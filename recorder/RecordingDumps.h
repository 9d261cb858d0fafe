#pragma once

#include <cstdint>
#include <string>

// The dump files of a recording: after each CAM_DumpFrame the whole buffer, as dump-0001.bin,
// dump-0002.bin, … in the recording's folder.
namespace recorder {

// Writes the whole buffer as the next dump file; returns its name, or "" when it could not. A
// dump that cannot be written (a full disk) stops the recording as a line that cannot be written
// does, and the part of it that was written is deleted: a cut dump would replay as a frame.
std::string saveDump(const std::uint8_t* buffer);

}  // namespace recorder
