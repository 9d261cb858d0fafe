#pragma once

#include "LineFields.h"

#include <string>

// The writing of a call log's lines, which the stand-in camera library's log and the recording
// library's calls.log share: "<milliseconds> <text>" and CR LF. LineFields.h beside this file
// has the texts of the lines' fields, and RecordedSession.h the shapes of a recording's lines
// and their one reading.
namespace call_log {

// A millisecond clock, the same in every process of the machine.
long long millisecondsNow();

// Appends one line, "<milliseconds> <text>" and CR LF, to the file; false when it could not be
// written whole (GetLastError tells why).
bool appendLine(const std::string& path, const std::string& text);
bool appendLine(const std::wstring& path, const std::string& text);

}  // namespace call_log
