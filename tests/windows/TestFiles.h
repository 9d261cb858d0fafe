#pragma once

#include <string>
#include <vector>

#include "Win32Modules.h"

// Small file helpers for the Windows tests.
namespace test_files {

// The folder of the running test executable, where the build puts every program and library.
std::string buildFolder();
// A fresh, empty file path in the temporary folder.
std::string freshTempFile(const std::string& stem);
// Paths (and the driver's settings) are UTF-8 here, so that a folder in any characters can be
// read: this is their wide form.
std::wstring widePath(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// How a program that was run to its end ended.
struct ProgramEnd {
    bool started = false;
    // False when it still ran after the time given, and was ended (exit code 255).
    bool endedInTime = false;
    unsigned long exitCode = 0;
};
// Runs the program NAME of the build folder, without arguments, and waits up to timeoutMs for
// its end.
ProgramEnd runToItsEnd(const std::string& name, unsigned long timeoutMs);

// The version of Wine the tests run under, "" on Windows itself: for the tests of what only
// Windows does, which are skipped under Wine with the reason.
using win32::wineVersion;

// The file that says C:\KIV.dll and C:\KIV-camera.dll on this machine are the tests' to change:
// the test harness (tools/wine-run.sh, in each prefix it runs a test in) writes it, after it has
// set aside whatever was there. On a PC where the user's camera library lives there is none.
inline constexpr const char* kTestsOwnTheCameraLibrary = "C:\\KIV-tests-own-this-drive.txt";
// Why a test may not change C:\KIV.dll and C:\KIV-camera.dll here; "" when it may. A test that
// would change them refuses, and fails, rather than overwrite a camera library it did not put
// there.
std::string whyTheCameraLibraryIsNotTheTests();
// Whether the test kit's runner that wrote the mark ("run-tests process ID created TIME") runs
// still: the same process, made at the same time (a process id is used again once its process
// has ended), not yet ended.
bool theKitsRunnerRuns(const std::string& mark);

}  // namespace test_files
