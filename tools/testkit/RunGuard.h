#pragma once

#include <string>

#include "CameraLibraryKeeper.h"

// What the run changes on the PC, and puts back once whatever ends it: the normal end, Ctrl+C,
// the console window being closed, or the session's end (logoff, shutdown). The library at
// C:\KIV.dll (and C:\KIV-camera.dll) is kept aside, and the crash settings are made such that a
// crashing test program ends at once (CrashesEndAtOnce.h).
namespace test_kit {

// Keeps the camera's library aside, after putting right what a run that was cut left; what it
// did and found.
Outcome keepTheCameraLibraryForTheRun();

// Lists the run's copy of the kit in the record, before it is made, so that whatever ends the run
// removes it; the copy's folder, or "" when the record cannot be written.
std::string listTheRunCopyForTheRun();

// The suites' temporary files in a folder of the run's own inside %TEMP% (TEMP and TMP for the
// programs the runner starts), listed in the record first: the put-back removes it, so that
// %TEMP% stays as the run found it. Where it cannot be made, the suites use %TEMP% itself.
void giveTheSuitesATempOfTheirOwn();

// Makes a crashing test program end at once for the run; what to say of it, or "".
std::string makeCrashesEndAtOnce();

// From now on Ctrl+C, a closed console and the session's end stop the run, end its job and put
// everything back.
void guardTheRun();

// Ends the run's job and puts the library and the crash settings back, once, from whichever
// thread comes first; what became of the library.
const Outcome& putEverythingBackOnce();

// The run's report is said in full, and the run ends with the exit code given: the session's end,
// which waits for it, may end the process with that code.
void theRunIsReported(int exitCode);

}  // namespace test_kit
