#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The texts of a call log's fields, with no Windows in them: the stand-in's log and calls.log
// write them, and the tests' fake camera library records its calls' arguments with them.
namespace call_log {

// The most bytes of a port name that a log line shows: a name that long is no port name, and a
// library given no NUL must not send the log reading on.
inline constexpr std::size_t kLongestLoggedPortName = 64;

// The bytes of a NUL-terminated text in hex ("43 4F 4D 31 00"), the NUL included, at most
// `longest` bytes.
std::string hexBytesThroughNul(const char* text, std::size_t longest);

// Whether the bytes are all zero: the "zero=" of a dump's log line.
bool allZero(const std::uint8_t* bytes, std::size_t count);

}  // namespace call_log
