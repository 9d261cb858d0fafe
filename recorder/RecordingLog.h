#pragma once

#include <windows.h>

#include <string>

// The session's calls.log: its lines written at once, so that a crash of the library leaves them
// in it, and the recording's stop where a file of it cannot be written.
namespace recorder {

// Writes the bytes at the log's end, with no allocation once the log is open; a region locked by
// another program (a scanner) is waited for a while. False when they could not be written whole
// (GetLastError says why).
bool writeToLog(const char* bytes, DWORD size);

// Writes a line of the recording, with its time, at once (a call about to be passed on, its
// result, why the recorder stops). The first line that cannot be written stops the recording.
void recordLine(const std::string& text);

// Stops the recording where a file of it could not be written (a full disk, a file locked by a
// sync or virus scanner, made read-only), and says so at once in a box of the recorder's own:
// the camera session goes on unrecorded, rather than the user believing that recording is on.
void stopRecording(const std::wstring& file, const std::string& what, DWORD error);

// Whether the recording has stopped: nothing more is recorded.
bool recordingStopped();

}  // namespace recorder
