#pragma once

#include <cstdint>
#include <string>

// The stand-in's call log (KIV_LOG): a line for each call with its result, and lines of its
// own; every KIV_COUNT_OBJECTS-th line also counts the program's live objects.
namespace standin {

void logCall(const std::string& call, std::int32_t result);
// A line of the call log that reports no result, when there is a log.
void logLine(const std::string& text);

}  // namespace standin
