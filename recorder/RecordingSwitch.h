#pragma once

#include <string>

#include "Files.h"

// What record-on and record-off do, apart from the files they do it to: the camera's library
// moves from C:\KIV.dll to C:\KIV-camera.dll and the package's recording library takes its
// place (on), or the recording library goes and the camera's library comes back (off). It never
// overwrites or deletes the camera's library, moves nothing before every check has passed (the
// last one that no running program holds a library), checks every step it takes, and says a
// step is done only once it has seen it done. The camera's library is never lost: where a step
// fails, it is put back, or said to be where it is.
namespace recording_switch {

enum class Action { on, off };

// The files, as the system has them (win32::SystemFiles) or as a test sets them.
using Files = files::Files;

struct Places {
    std::string library = "C:\\KIV.dll";
    std::string camera = "C:\\KIV-camera.dll";
    std::string recorder;  // the package's recording library
    // The line that the recording library carries, and no camera library does.
    std::string recorderMarker = {};
};

struct Outcome {
    int exitCode;         // 0 done or nothing to do, 1 refused or failed
    std::string message;  // lines ended in CR LF
};

// The wrapper the user ran, for the messages: "record-on.cmd" or "record-off.cmd".
std::string wrapperOf(Action action);

Outcome switchRecording(Action action, Files& files, const Places& places);

}  // namespace recording_switch
