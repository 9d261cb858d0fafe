#include "RecordingSwitch.h"

#include <initializer_list>

namespace recording_switch {
namespace {

// The last text gets its CR LF too, so that turnOff can append a second message directly.
std::string lines(std::initializer_list<std::string> texts) {
    std::string message;
    for (const std::string& text : texts) {
        message += text + "\r\n";
    }
    return message;
}

Outcome refused(std::initializer_list<std::string> texts) {
    return {1, lines(texts)};
}

// The library of the two that a running program holds, or "".
std::string heldLibrary(Files& files, const Places& places) {
    // inUse is asked only about a file that exists; with both held, the library's place is named
    // first.
    for (const std::string* path : {&places.library, &places.camera}) {
        if (files.exists(*path) && files.inUse(*path)) {
            return *path;
        }
    }
    return {};
}

// The message promises that nothing was changed, so this may be returned only before the first
// move or removal.
Outcome inUse(const std::string& held, Action action) {
    return refused(
        {held + " is in use by a running program. Close framedemo, lampdemo and every other",
         "program that uses the camera, then run " + wrapperOf(action) +
             " again. Nothing was changed."});
}

// The camera's library is back at its place only once it is seen there, and gone from the
// place it was set aside to.
bool movedBack(Files& files, const Places& places) {
    files.move(places.camera, places.library);
    return files.exists(places.library) && !files.exists(places.camera);
}

Outcome turnOn(Files& files, const Places& places) {
    if (!files.exists(places.library)) {
        if (files.exists(places.camera)) {
            return refused(
                {"C:\\KIV.dll is missing, and the camera's library is at C:\\KIV-camera.dll, where",
                 "record-on.cmd put it. Run record-off.cmd: it puts the camera's library back at",
                 "C:\\KIV.dll. Nothing was changed."});
        }
        return refused(
            {"C:\\KIV.dll is missing, so there is no camera library to record. Put the camera's "
             "library",
             "at C:\\KIV.dll first. Nothing was changed."});
    }
    if (files.holds(places.library, places.recorderMarker)) {
        if (!files.exists(places.camera)) {
            // The recorder would pass every call on to a library that is not there.
            return refused(
                {"C:\\KIV.dll is the recording library, but the camera's library is not at",
                 "C:\\KIV-camera.dll behind it: no camera works this way. Put the camera's library "
                 "at",
                 "C:\\KIV-camera.dll, or copy it to C:\\KIV.dll to run without recording. Nothing "
                 "was changed."});
        }
        return {0, lines({"Recording is already on: C:\\KIV.dll is the recording library. Nothing "
                          "was changed."})};
    }
    if (files.exists(places.camera)) {
        return refused(
            {"C:\\KIV-camera.dll already exists, and C:\\KIV.dll is not the recording library. One "
             "of",
             "them may be the camera's library, so neither is touched. Move C:\\KIV-camera.dll to "
             "a",
             "safe place, then run record-on.cmd again. Nothing was changed."});
    }
    if (const std::string held = heldLibrary(files, places); !held.empty()) {
        return inUse(held, Action::on);
    }
    files.move(places.library, places.camera);
    if (files.exists(places.library) || !files.exists(places.camera)) {
        return refused(
            {"C:\\KIV.dll could not be moved to C:\\KIV-camera.dll. Nothing was changed."});
    }
    files.copy(places.recorder, places.library);
    if (!files.holds(places.library, places.recorderMarker)) {
        if (files.exists(places.library)) {
            files.remove(places.library);
        }
        if (!files.exists(places.library) && movedBack(files, places)) {
            return refused(
                {"The recording library could not be copied to C:\\KIV.dll. The camera's library "
                 "is back at",
                 "C:\\KIV.dll. Nothing was changed."});
        }
        return refused(
            {"The recording library could not be copied to C:\\KIV.dll, and the camera's library "
             "could",
             "not be moved back: it is still C:\\KIV-camera.dll. Move it to C:\\KIV.dll by hand, "
             "once",
             "nothing else is at C:\\KIV.dll."});
    }
    return {0, lines({"Recording is on. The camera's library is now C:\\KIV-camera.dll, and the "
                      "recording",
                      "library stands at C:\\KIV.dll in front of it.",
                      "Each start of framedemo or lampdemo records its session into a new folder "
                      "under",
                      "Documents\\Camera sessions. Run record-off.cmd to stop recording."})};
}

// Callers make sure first that places.library is empty and places.camera is not.
Outcome putBack(Files& files, const Places& places) {
    if (!movedBack(files, places)) {
        return refused(
            {"C:\\KIV-camera.dll could not be moved back to C:\\KIV.dll. The camera's "
             "library is still",
             "C:\\KIV-camera.dll; move it to C:\\KIV.dll by hand."});
    }
    return {0, lines({"Recording is off. The camera's library is back at C:\\KIV.dll."})};
}

Outcome turnOff(Files& files, const Places& places) {
    if (!files.exists(places.library)) {
        if (!files.exists(places.camera)) {
            return refused(
                {"There is no camera library at C:\\KIV.dll or at C:\\KIV-camera.dll: "
                 "there is nothing to",
                 "put back. Nothing was changed."});
        }
        if (const std::string held = heldLibrary(files, places); !held.empty()) {
            return inUse(held, Action::off);
        }
        return putBack(files, places);
    }
    if (!files.holds(places.library, places.recorderMarker)) {
        std::string message =
            lines({"Recording is already off: C:\\KIV.dll is not the recording "
                   "library. Nothing was changed."});
        if (files.exists(places.camera)) {
            message += lines({"C:\\KIV-camera.dll is there too; it was left as it is."});
        }
        return {0, message};
    }
    if (!files.exists(places.camera)) {
        return refused(
            {"C:\\KIV.dll is the recording library, but C:\\KIV-camera.dll is missing: there is "
             "nothing",
             "to put back. Copy the camera's library to C:\\KIV-camera.dll, then run "
             "record-off.cmd",
             "again. Nothing was changed."});
    }
    if (const std::string held = heldLibrary(files, places); !held.empty()) {
        return inUse(held, Action::off);
    }
    files.remove(places.library);
    if (files.exists(places.library)) {
        return refused(
            {"The recording library at C:\\KIV.dll could not be removed. Nothing was changed."});
    }
    return putBack(files, places);
}

}  // namespace

std::string wrapperOf(Action action) {
    return action == Action::on ? "record-on.cmd" : "record-off.cmd";
}

Outcome switchRecording(Action action, Files& files, const Places& places) {
    if (files.isFolder(places.library)) {
        return refused(
            {"C:\\KIV.dll is a folder, not a library; it is left as it is. Move it "
             "away, then run",
             wrapperOf(action) + " again. Nothing was changed."});
    }
    return action == Action::on ? turnOn(files, places) : turnOff(files, places);
}

}  // namespace recording_switch
