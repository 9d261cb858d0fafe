#include "RecorderHooks.h"

#include <cstdint>

#include "CallLog.h"
#include "FixedText.h"
#include "HandlerChain.h"
#include "RecordingLog.h"

namespace recorder {
namespace {

// The call being passed on now, on the program's thread; null between calls. Read when the
// library ends the process, inside the call or not.
const char* volatile callUnderWay = nullptr;
// The thread that makes the calls, once it has made one.
volatile DWORD callingThread = 0;

// Writes "<ms> <WHAT> exception code=... at=0x... [address=0x... access=...] [buffer=0x...]".
void writeExceptionLine(const char* what, const EXCEPTION_RECORD* record,
                        const void* buffer = nullptr) {
    using namespace win32::fixed_text;
    static char line[160];
    char* at = putDecimal(line, static_cast<unsigned long long>(call_log::millisecondsNow()));
    at = put(at, " ");
    at = put(at, what);
    at = put(at, " exception code=");
    at = putHex(at, record->ExceptionCode);
    at = put(at, " at=0x");
    at = putHex(
        at, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress)));
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        at = put(at, " address=0x");
        at = putHex(at, static_cast<std::uint32_t>(record->ExceptionInformation[1]));
        const ULONG_PTR access = record->ExceptionInformation[0];
        at = put(at, access == 0   ? " access=read"
                     : access == 8 ? " access=execute"
                                   : " access=write");
    }
    if (buffer != nullptr) {
        at = put(at, " buffer=0x");
        at = putHex(at, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer)));
    }
    at = put(at, "\r\n");
    writeToLog(line, static_cast<DWORD>(at - line));
}

EXCEPTION_DISPOSITION NTAPI noteTheException(EXCEPTION_RECORD* record, void* establisherFrame,
                                             CONTEXT*, void*) {
    if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        recordingStopped()) {
        return ExceptionContinueSearch;
    }
    const auto* frame = static_cast<const ForwardedCall::Frame*>(establisherFrame);
    writeExceptionLine(frame->function, record, frame->buffer);
    return ExceptionContinueSearch;
}

LPTOP_LEVEL_EXCEPTION_FILTER programsFilter = nullptr;

LONG WINAPI noteAThreadsException(EXCEPTION_POINTERS* exception) {
    if (GetCurrentThreadId() != callingThread && !recordingStopped()) {
        writeExceptionLine("thread", exception->ExceptionRecord);
    }
    return programsFilter != nullptr ? programsFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

ForwardedCall::ForwardedCall(const char* function, const void* buffer)
    : frame_{{}, function, buffer}, outerCall_(callUnderWay) {
    callingThread = GetCurrentThreadId();
    callUnderWay = function;
    camera::linkHandlerFrame(&frame_.registration, noteTheException);
}

ForwardedCall::~ForwardedCall() {
    camera::unlinkHandlerFrame(&frame_.registration);
    callUnderWay = outerCall_;
}

void watchTheOtherThreads() {
    programsFilter = SetUnhandledExceptionFilter(noteAThreadsException);
}

void stopWatchingTheOtherThreads() {
    const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(programsFilter);
    if (current != noteAThreadsException) {
        SetUnhandledExceptionFilter(current);
    }
}

void WINAPI libraryEndsTheProcess(UINT exitCode) {
    const char* function = callUnderWay;
    if (!recordingStopped()) {
        using namespace win32::fixed_text;
        static char line[200];
        char* at = putDecimal(line, static_cast<unsigned long long>(call_log::millisecondsNow()));
        at = put(at, " recorder: the library ended the program with exit code ");
        at = putDecimal(at, exitCode);
        at = put(at, function != nullptr ? " inside " : " between calls");
        at = put(at, function != nullptr ? function : "");
        at = put(at, "\r\n");
        writeToLog(line, static_cast<DWORD>(at - line));
    }
    ExitProcess(exitCode);
}

}  // namespace recorder
