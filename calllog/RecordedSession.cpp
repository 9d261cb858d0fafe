#include "RecordedSession.h"

#include <charconv>

namespace recording {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether every byte is printable ASCII: a log line holds nothing else, so binary data that
// happens to start like one is refused.
bool printable(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) {
            return false;
        }
    }
    return true;
}

std::string shownLine(std::string_view line) {
    constexpr std::size_t kLongest = 120;
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : line) {
        if (shown.size() >= kLongest) {
            shown += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && c != '\\') {
            shown.push_back(c);
        } else {
            shown += "\\x";
            shown.push_back(kHex[byte >> 4]);
            shown.push_back(kHex[byte & 0xF]);
        }
    }
    return shown;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The value after " key=" up to the next space; nothing when the line has no such field.
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    for (std::size_t at = text.find(key); at != std::string_view::npos;
         at = text.find(key, at + 1)) {
        const std::size_t end = at + key.size();
        if (at > 0 && text[at - 1] == ' ' && end < text.size() && text[end] == '=') {
            const std::string_view value = text.substr(end + 1);
            return value.substr(0, value.find(' '));
        }
    }
    return std::nullopt;
}

// "0x" and eight hex digits.
bool parseAddress(std::optional<std::string_view> text, std::uint32_t& value) {
    return text && text->size() == 10 && text->substr(0, 2) == "0x" &&
           parseNumber(text->substr(2), value, 16);
}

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

// "CAM_" and letters.
bool isFunctionName(std::string_view name) {
    if (name.size() <= 4 || name.substr(0, 4) != "CAM_") {
        return false;
    }
    for (const char c : name.substr(4)) {
        if (!isLetter(c)) {
            return false;
        }
    }
    return true;
}

LineShape shapeOf(std::string_view text) {
    LineShape shape;
    if (text.substr(0, 10) == "recorder: ") {
        shape.kind = LineShape::recorderLine;
        return shape;
    }
    if (text.substr(0, 17) == "thread exception ") {
        shape.kind = LineShape::threadException;
        shape.rest = text.substr(6);  // " exception code=..."
        return shape;
    }
    const std::size_t space = text.find(' ');
    const std::string_view name = text.substr(0, space);
    if (!isFunctionName(name) || space == std::string_view::npos) {
        return shape;
    }
    shape.function = name;
    shape.rest = text.substr(space);
    if (shape.rest == " begin") {
        shape.kind = LineShape::begin;
    } else if (shape.rest.substr(0, 11) == " exception ") {
        shape.kind = LineShape::exception;
    } else if (shape.rest.find(" -> ") != std::string_view::npos) {
        shape.kind = LineShape::returned;
    }
    return shape;
}

bool readException(std::string_view rest, RecordedException& exception) {
    const std::optional<std::string_view> code = field(rest, "code");
    if (!code || code->size() != 8 || !parseNumber(*code, exception.code, 16) ||
        !parseAddress(field(rest, "at"), exception.codeAddress)) {
        return false;
    }
    if (const std::optional<std::string_view> buffer = field(rest, "buffer")) {
        if (!parseAddress(buffer, exception.buffer)) {
            return false;
        }
        exception.hasBuffer = true;
    }
    const std::optional<std::string_view> access = field(rest, "access");
    if (!access) {
        return !field(rest, "address");
    }
    exception.hasAccess = true;
    if (*access == "read") {
        exception.access = 0;
    } else if (*access == "write") {
        exception.access = 1;
    } else if (*access == "execute") {
        exception.access = 8;
    } else {
        return false;
    }
    return parseAddress(field(rest, "address"), exception.address);
}

// The function and the result of a call's return line.
bool readFunctionAndResult(const LineShape& shape, std::size_t lineNumber, RecordedCall& call) {
    std::string_view result = shape.rest.substr(shape.rest.find(" -> ") + 4);
    result = result.substr(0, result.find(' '));
    if (!parseNumber(result, call.result)) {
        return false;
    }
    call.function = std::string(shape.function);
    call.line = lineNumber;
    return true;
}

bool readReturn(const LineShape& shape, std::size_t lineNumber, RecordedCall& call) {
    if (!readFunctionAndResult(shape, lineNumber, call)) {
        return false;
    }
    const std::string_view after = shape.rest.substr(shape.rest.find(" -> "));
    if (const std::optional<std::string_view> took = field(after, "took")) {
        if (took->size() < 3 || took->substr(took->size() - 2) != "ms" ||
            !parseNumber(took->substr(0, took->size() - 2), call.milliseconds)) {
            return false;
        }
    }
    if (shape.function == "CAM_DumpFrame") {
        const std::optional<std::string_view> dump = field(after, "dump");
        if (!dump) {
            call.dump = DumpKept::unsaid;
        } else if (*dump == "(not") {
            call.dump = DumpKept::notSaved;
        } else if (dump->substr(0, 5) == "dump-" && dump->size() > 9 &&
                   dump->substr(dump->size() - 4) == ".bin") {
            call.dump = DumpKept::saved;
            call.dumpName = std::string(*dump);
        } else {
            return false;
        }
    }
    return true;
}

constexpr std::string_view kStopLine = "recorder: recording stopped";
// The recording library's word that the library ended the program inside a call: "recorder: the
// library ended the program with exit code 7 inside CAM_DumpFrame". An older recording library
// said "recorder: the process ended inside CAM_DumpFrame, which never returned (...)", without
// the code.
constexpr std::string_view kExitLine = "recorder: the library ended the program with exit code ";
constexpr std::string_view kOlderExitLine = "recorder: the process ended inside ";

// The last line of a log that ends without a line end was cut as it was written: read as far
// as its function and result, when it has them, its dump unsaid and its time unknown.
bool readCutReturn(const LineShape& shape, std::size_t lineNumber, RecordedCall& call) {
    if (shape.kind != LineShape::returned || !readFunctionAndResult(shape, lineNumber, call)) {
        return false;
    }
    call.milliseconds = 0;
    call.dump = shape.function == "CAM_DumpFrame" ? DumpKept::unsaid : DumpKept::notADump;
    call.dumpName.clear();
    return true;
}

}  // namespace

RecordedSession readRecordedSession(std::string_view log) {
    RecordedSession session;
    // A power loss leaves the file's new length with no data in it: NUL bytes to the end.
    std::size_t end = log.size();
    while (end > 0 && log[end - 1] == '\0') {
        --end;
    }
    session.nulTail = end < log.size();
    log = log.substr(0, end);

    long long previousStamp = 0;
    std::size_t lineNumber = 0;
    std::size_t stoppedAt = 0;
    std::size_t begins = 0;
    // The call the last line says the library ended the program inside, and the exit code;
    // empty when it says no such thing.
    std::string_view exitedInside;
    std::optional<std::uint32_t> exitCode;
    LineShape lastShape;
    std::optional<RecordedException> lastException;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t stop = log.find('\n', start);
        if (stop == std::string_view::npos) {
            stop = log.size();
        }
        std::string_view line = log.substr(start, stop - start);
        start = stop + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        const auto refuse = [&] {
            session.problem = Problem::notACallLine;
            session.problemLine = lineNumber;
            session.problemText = shownLine(line);
        };
        // The last line, with no line end after it, as a write cut short leaves it.
        const bool cutAsWritten = stop == log.size();
        const std::size_t space = line.find(' ');
        long long stamp = 0;
        if (!printable(line)) {
            refuse();
            return session;
        }
        if (space == std::string_view::npos || space == 0 || !isDigit(line[0]) ||
            !parseNumber(line.substr(0, space), stamp)) {
            if (cutAsWritten) {
                continue;
            }
            refuse();
            return session;
        }
        const std::string_view text = line.substr(space + 1);
        const LineShape shape = shapeOf(text);
        RecordedCall call;
        RecordedException exception;
        const bool understood =
            shape.kind == LineShape::begin || shape.kind == LineShape::recorderLine ||
            (shape.kind == LineShape::returned && readReturn(shape, lineNumber, call)) ||
            ((shape.kind == LineShape::exception || shape.kind == LineShape::threadException) &&
             readException(shape.rest, exception));
        if (!understood && cutAsWritten) {
            if (!readCutReturn(shape, lineNumber, call)) {
                continue;
            }
        } else if (!understood) {
            refuse();
            return session;
        }
        if (stamp < previousStamp) {
            session.problem = Problem::outOfOrder;
            session.problemLine = lineNumber;
            return session;
        }
        previousStamp = stamp;
        lastShape = shape;
        session.lastLine = lineNumber;
        session.lastLineCut = cutAsWritten;
        lastException.reset();
        if (shape.kind == LineShape::begin) {
            ++begins;
        }
        exitedInside = {};
        exitCode.reset();
        if (shape.kind == LineShape::recorderLine &&
            text.substr(0, kStopLine.size()) == kStopLine) {
            stoppedAt = lineNumber;
        } else if (shape.kind == LineShape::recorderLine &&
                   text.substr(0, kExitLine.size()) == kExitLine) {
            const std::string_view rest = text.substr(kExitLine.size());
            const std::size_t inside = rest.find(" inside ");
            long long code = 0;
            if (inside != std::string_view::npos && parseNumber(rest.substr(0, inside), code) &&
                code >= 0 && code <= 0xFFFFFFFFLL) {
                exitCode = static_cast<std::uint32_t>(code);
                exitedInside = rest.substr(inside + 8);
            }
        } else if (shape.kind == LineShape::recorderLine &&
                   text.substr(0, kOlderExitLine.size()) == kOlderExitLine) {
            exitedInside = text.substr(kOlderExitLine.size());
            exitedInside = exitedInside.substr(0, exitedInside.find(','));
        } else if (shape.kind == LineShape::exception) {
            lastException = exception;
        } else if (shape.kind == LineShape::threadException) {
            lastException = exception;
            session.threadCrashAfterCalls = session.calls.size();
        } else if (shape.kind == LineShape::returned) {
            if (call.function == "CAM_Ping") {
                ++session.pings;
            } else if (call.function == "CAM_TrackLight") {
                ++session.lights;
            } else if (call.function == "CAM_DumpFrame") {
                ++session.dumps;
            }
            if (call.milliseconds > session.longestMilliseconds) {
                session.longestMilliseconds = call.milliseconds;
            }
            session.calls.push_back(std::move(call));
        }
    }

    // A last line without its line end was cut as it was written: the session was cut there,
    // whatever the line began to say (a call's begin is no crash when its line is not whole).
    const bool cutWhileWriting = session.lastLineCut && lastShape.kind != LineShape::returned;
    if (stoppedAt != 0) {
        session.ending = Ending::stopped;
        session.lastLine = stoppedAt;
    } else if (cutWhileWriting) {
        session.ending = Ending::cut;
    } else if (!exitedInside.empty() && isFunctionName(exitedInside)) {
        session.ending = Ending::libraryExited;
        session.endedInside = std::string(exitedInside);
        session.exitCode = exitCode;
    } else if (lastShape.kind == LineShape::threadException) {
        session.ending = Ending::threadCrashed;
        session.exception = lastException;
    } else if (lastShape.kind == LineShape::begin || lastShape.kind == LineShape::exception) {
        session.ending = Ending::insideACall;
        session.endedInside = std::string(lastShape.function);
        session.exception = lastException;
    } else if (lastShape.kind == LineShape::returned && lastShape.function == "CAM_ClosePort" &&
               !session.nulTail) {
        session.ending = Ending::whole;
    } else {
        session.ending = Ending::cut;
    }
    // A session that crashed in its first call holds that call's begin alone; begins of
    // several calls with no return among them are no session.
    const bool endedInACall =
        session.ending == Ending::insideACall || session.ending == Ending::libraryExited;
    if (session.calls.empty() && (!endedInACall || begins > 1)) {
        session.problem = Problem::noCalls;
    }
    return session;
}

std::uint32_t replayedFaultAddress(const RecordedException& exception, std::uint32_t buffer) {
    // Farther than the megabyte of inaccessible memory that the program keeps on either side of
    // its buffer, and the 64 KiB guard after it: an address of something else.
    constexpr std::uint32_t kNear = 4U * 1024 * 1024;
    if (!exception.hasBuffer) {
        return exception.address;
    }
    // Unsigned: the distances wrap, as the addresses do, and each side is checked on its own.
    const std::uint32_t after = exception.address - exception.buffer;
    const std::uint32_t before = exception.buffer - exception.address;
    if (after < kNear) {
        return buffer + after;
    }
    if (before < kNear) {
        return buffer - before;
    }
    return exception.address;
}

}  // namespace recording
