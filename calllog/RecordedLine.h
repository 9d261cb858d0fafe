#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "RecordedSession.h"

// One line of a recording's calls.log, read strictly: its shape, its fields, the call or the
// exception it records. The session's reading (RecordedSession.cpp) puts the lines together.
namespace recording {

// A line's parts once its time is taken off.
struct LineShape {
    enum Kind {
        notACall,
        begin,
        returned,
        exception,
        threadException,
        recorderLine
    } kind = notACall;
    std::string_view function;
    std::string_view rest;  // what follows the function's name
};

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

bool isDigit(char c);
// "CAM_" and letters.
bool isFunctionName(std::string_view name);
// Whether every byte is printable ASCII: a log line holds nothing else, so binary data that
// happens to start like one is refused.
bool printable(std::string_view text);
// The line as a message shows it: printable ASCII as it is, other bytes as \xNN, at most 120
// characters.
std::string shownLine(std::string_view line);
LineShape shapeOf(std::string_view text);
// The fields of an exception line (code, at, and address, access and buffer where given).
bool readException(std::string_view rest, RecordedException& exception);
// A call's return line: its function, result, duration and dump.
bool readReturn(const LineShape& shape, std::size_t lineNumber, RecordedCall& call);
// The last line of a log that ends without a line end was cut as it was written: read as far
// as its function and result, when it has them, its dump unsaid and its time unknown.
bool readCutReturn(const LineShape& shape, std::size_t lineNumber, RecordedCall& call);

}  // namespace recording
