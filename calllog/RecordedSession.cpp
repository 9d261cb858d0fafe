#include "RecordedSession.h"

#include "RecordedLine.h"

namespace recording {
namespace {

constexpr std::string_view kStopLine = "recorder: recording stopped";
// The recording library's word that the library ended the program inside a call: "recorder: the
// library ended the program with exit code 7 inside CAM_DumpFrame". An older recording library
// said "recorder: the process ended inside CAM_DumpFrame, which never returned (...)", without
// the code.
constexpr std::string_view kExitLine = "recorder: the library ended the program with exit code ";
constexpr std::string_view kOlderExitLine = "recorder: the process ended inside ";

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
