#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one reading of a recording's calls.log, as the recording library writes it: the replay
// (in the stand-in library) and the check before a replay (recording_check, which run.sh calls)
// both take it from here, so that what the check accepts and what the replay does never differ.
//
// A line is "<milliseconds> " and then one of:
//   CAM_Xxx begin                          a call about to be passed on
//   CAM_Xxx [ARGUMENT=VALUE ...] -> RESULT [took=Nms] [dump=NAME|(not saved)] [...]
//                                          a call that returned
//   CAM_Xxx exception code=XXXXXXXX at=0xXXXXXXXX [address=0xXXXXXXXX access=read|write|execute]
//           [buffer=0xXXXXXXXX]            a call that ended in an exception nothing in the
//                                          library handled; buffer is CAM_DumpFrame's frame
//                                          buffer
//   thread exception code=XXXXXXXX at=0xXXXXXXXX [address=... access=...]
//                                          an exception nothing handled on a thread of the
//                                          library's own, outside the calls; it ends the session
//   recorder: TEXT                         a line of the recording library's own; "recorder: the
//                                          process ended inside CAM_Xxx, ..." ends the session
//                                          inside that call (the library ended the program)
// Lines end in CR LF; empty lines are skipped.
namespace recording {

// The largest call log that is taken: a session records a few kilobytes a minute.
inline constexpr std::uint64_t kLargestCallLogBytes = 1024ULL * 1024 * 1024;

// What became of a dump's buffer.
enum class DumpKept {
    notADump,  // the call is not CAM_DumpFrame
    saved,     // in the file named
    notSaved,  // the recording library could not write it ("(not saved)")
    unsaid     // the line says nothing of it (cut before "dump=")
};

struct RecordedCall {
    std::string function;
    std::int32_t result = 0;
    std::uint32_t milliseconds = 0;
    DumpKept dump = DumpKept::notADump;
    std::string dumpName;  // with DumpKept::saved
    std::size_t line = 0;
};

// An exception a call ended in, as the recording library wrote it down.
struct RecordedException {
    std::uint32_t code = 0;
    std::uint32_t codeAddress = 0;
    // An access violation's address and kind (0 read, 1 write, 8 execute); hasAccess otherwise
    // false.
    bool hasAccess = false;
    std::uint32_t address = 0;
    std::uint32_t access = 0;
    // The frame buffer the call was given (CAM_DumpFrame), when the line says.
    bool hasBuffer = false;
    std::uint32_t buffer = 0;
};

// Where a replay raises an access violation whose call is given a frame buffer at BUFFER: an
// address near the recorded call's buffer (a write past its end, say) lies where it lay relative
// to that buffer, since the program's buffer is elsewhere in every run; any other address, or
// one recorded without the buffer, is the recorded one.
std::uint32_t replayedFaultAddress(const RecordedException& exception, std::uint32_t buffer);

// How the recording ends.
enum class Ending {
    whole,          // with the port's close, as a session run to its end does
    cut,            // anywhere else (the program was ended, the disk filled, power was lost)
    stopped,        // the recording library stopped recording: a line could not be written
    insideACall,    // inside a call that never returned: the recorded library crashed there
    threadCrashed,  // the recorded library crashed on a thread of its own, between calls
    libraryExited,  // inside a call that never returned: the library ended the program there
};

enum class Problem {
    none,
    notACallLine,  // line `line` is none of the shapes above (binary data among them)
    outOfOrder,    // line `line`'s time is before the line's before it
    noCalls,       // nothing to replay
};

struct RecordedSession {
    Problem problem = Problem::none;
    std::size_t problemLine = 0;
    // The line that is no call line, printable: other bytes as \xNN, at most 120 characters.
    std::string problemText;

    std::vector<RecordedCall> calls;  // in the order they returned
    std::size_t pings = 0;
    std::size_t dumps = 0;
    std::size_t lights = 0;
    std::uint32_t longestMilliseconds = 0;

    Ending ending = Ending::cut;
    // The last line that counts: the stop line when the recording stopped, else the last line.
    std::size_t lastLine = 0;
    // With Ending::insideACall and Ending::libraryExited: the call.
    std::string endedInside;
    // With Ending::insideACall, the call's exception when the recording says it; with
    // Ending::threadCrashed, the thread's.
    std::optional<RecordedException> exception;
    // With Ending::libraryExited: the exit code the library ended the program with, when the
    // recording says it (an older recording library's line does not).
    std::optional<std::uint32_t> exitCode;
    // With Ending::threadCrashed: how many calls had returned when the thread crashed.
    std::size_t threadCrashAfterCalls = 0;
    // The log ends in NUL bytes, as a write cut by a power loss leaves; they are not read.
    bool nulTail = false;
    // The last line lacks its line end: the session was cut while it was written.
    bool lastLineCut = false;
};

RecordedSession readRecordedSession(std::string_view log);

}  // namespace recording
