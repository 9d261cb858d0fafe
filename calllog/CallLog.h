#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The writing of a call log's lines, which the stand-in camera library's log and the recording
// library's calls.log share: "<milliseconds> <text>" and CR LF. RecordedSession.h beside this
// file has the shapes of a recording's lines, and their one reading.
namespace call_log {

// A millisecond clock, the same in every process of the machine.
long long millisecondsNow();

// The most bytes of a port name that a log line shows: a name that long is no port name, and a
// library given no NUL must not send the log reading on.
inline constexpr std::size_t kLongestLoggedPortName = 64;

// The bytes of a NUL-terminated text in hex ("43 4F 4D 31 00"), the NUL included, at most
// `longest` bytes.
std::string hexBytesThroughNul(const char* text, std::size_t longest);

// Whether the bytes are all zero: the "zero=" of a dump's log line.
bool allZero(const std::uint8_t* bytes, std::size_t count);

// Appends one line, "<milliseconds> <text>" and CR LF, to the file; false when it could not be
// written whole (GetLastError tells why).
bool appendLine(const std::string& path, const std::string& text);
bool appendLine(const std::wstring& path, const std::string& text);

}  // namespace call_log
