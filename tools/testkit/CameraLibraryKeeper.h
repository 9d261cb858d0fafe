#pragma once

#include <string>
#include <vector>

#include "Files.h"

// What the Windows test kit's runner does with the camera's own library before and after the
// suites, apart from the files it does it to: the tests install libraries of their own at
// C:\KIV.dll (and the recording tests at C:\KIV-camera.dll), so whatever is there is moved aside
// first, to a name of the kit's own, and put back at the end, also after a run that was cut off.
//
// The record of what was moved where is written before anything moves, and each move is checked,
// so that at every moment the camera's library is either at its place, or at its kept name with
// the record saying so. A runner killed midway finds the record at its next start and puts the
// library back before anything else.
namespace test_kit {

using Files = files::Files;

struct Places {
    // The files the tests may put their own at, in the order they are kept.
    std::vector<std::string> libraries = {"C:\\KIV.dll", "C:\\KIV-camera.dll"};
    // Where the record of what was moved lives.
    std::string record = "C:\\KIV-tests-kept.txt";
    // The mark that tells the test programs that C:\KIV.dll is theirs to change, and its text:
    // the runner's, which names the runner's process, so that a mark left by a run that was cut
    // off gives no test program the right to change C:\KIV.dll once that run is over.
    std::string mark = "C:\\KIV-tests-own-this-drive.txt";
    std::string markText =
        "The test kit set C:\\KIV.dll up for its tests; it puts back what was "
        "there.\r\n";
    // Where what a run that was cut off left at the places goes: one folder, never deleted.
    std::string found = "C:\\KIV-found-after-the-tests";
    // The copy of the kit that the suites run from when the kit's folder is named in letters
    // outside ASCII. It is the run's own, as large as the kit: listed in the record before it is
    // made, and removed with the put-back, also at the start after a run that was cut off.
    std::string runCopy = "C:\\KIV-tests-kit-run";
};

// The folders a run makes for itself and lists in its record before it makes them, so that the
// put-back removes them however the run ends: the copy of the kit, and the suites' temporary
// folder (their libraries, call logs and recordings), which keeps %TEMP% as the run found it.
enum class RunFolder { kitCopy, suitesTemp };

struct Outcome {
    bool ok;
    std::string message;  // lines ended in CR LF; empty when there is nothing to say
    // The places whose library is kept aside for this run.
    std::vector<std::string> kept = {};
};

// Before the first suite: puts back what an earlier run left kept (saying so), then keeps what is
// at each place, and writes the mark. Nothing is changed when it refuses (a folder at a place, a
// library in use).
Outcome keepTheCameraLibrary(Files& files, const Places& places);

// Whose run is being put right: this process's own (its tests' libraries are removed), or one
// that was cut off before (what is found at a place is moved aside into one folder, never
// deleted: the user may have put a library there since). A record whose kept file is not there
// was written just before a move that never came: its place holds the user's library, untouched,
// and stays as it is.
enum class Run { this_, anEarlierOne };

// After keepTheCameraLibrary, before the run makes one of its folders: lists it in the record, so
// that the put-back removes it whenever the run ends. False when the record cannot be written
// (the folder is then not to be made).
bool listTheRunFolder(Files& files, const Places& places, RunFolder kind, const std::string& path);
// The run's copy of the kit, at places.runCopy.
inline bool listTheRunCopy(Files& files, const Places& places) {
    return listTheRunFolder(files, places, RunFolder::kitCopy, places.runCopy);
}

// After the last suite, or when the run is cut off: clears each place, puts back what was kept,
// removes the run's folders that the record lists, and takes the mark and the record
// away once all is back.
Outcome putTheCameraLibraryBack(Files& files, const Places& places, Run run);

}  // namespace test_kit
