#pragma once

#include <string>

// The folder that this program start records into: the one KIV_RECORD_DIR names, or a new one
// for the session under "Camera sessions" in the user's Documents folder. A folder that holds a
// recording already keeps it as it is: the new one goes into a numbered folder in it, and no file
// is ever overwritten.
namespace recorder {

// Chosen and made at the first call; a folder that cannot be made stops the program with the
// reason.
const std::wstring& recordFolder();

}  // namespace recorder
