#pragma once

#include <windows.h>

#include <string>

// The run's results folder: made where the user named it or beside the runner, and checked
// before any suite runs.
namespace test_kit {

// The folder the user named (made if missing), or a new one beside the runner; a second run in
// the same second gets a name of its own rather than another run's folder. ERROR_SUCCESS or the
// system's error, with the folder it tried.
DWORD makeResultsFolder(const std::wstring& kit, const std::wstring& chosen, std::wstring& folder);

// Whether files can be written in the folder: made is not writable (a folder of another user's, a
// read-only share). ERROR_SUCCESS or the system's error.
DWORD mayWriteIn(const std::wstring& folder);

// Why the folder's disk has too little room for a run's results; empty when it has enough.
std::string tooLittleRoomFor(const std::wstring& folder);

// A path the suites are given (their results folder) by its short name, which has no letter
// outside ASCII: they open their files with the system's narrow calls.
std::string shortPath(const std::wstring& path);

}  // namespace test_kit
