#include "CrashDispatch.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "FaultedThread.h"
#include "FaultingLibrary.h"
#include "ProcessEnd.h"

namespace camera {
namespace {

CrashWatch* theProcessWatch = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// The crash as an exception record tells it, in the called function (null on a thread of the
// library's own). Small enough to be inlined where the stack is short.
inline LibraryCrash crashOf(const EXCEPTION_RECORD& record, const char* function) {
    const bool accessViolation =
        record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2;
    return {function, record.ExceptionCode,
            accessViolation ? static_cast<std::uintptr_t>(record.ExceptionInformation[1])
                            : reinterpret_cast<std::uintptr_t>(record.ExceptionAddress),
            accessViolation ? static_cast<unsigned long>(record.ExceptionInformation[0]) : 0UL,
            false};
}

// The C runtime's abort, which the library shares with the program: inside a library call it
// is the library's. Outside one it is the program's own, and abort goes on as the runtime does
// it.
void __cdecl onAbort(int) {
    CrashWatch* watch = theProcessWatch;
    if (watch != nullptr && watch->currentCall() != nullptr) {
        watch->crashed({watch->currentCall(), 0, 0, 0, true}, nullptr);
    }
}

// Any exception that nothing handled, on any thread. While a report is pending the thread waits
// with the rest, so that the report stays up until the user has read it; the reporter's own
// fault ends the process. On a thread of a library's own, in its code, it is the library's
// crash, reported as the library's.
LONG WINAPI lastChance(EXCEPTION_POINTERS* exception) {
    CrashWatch* watch = theProcessWatch;
    if (watch != nullptr && watch->reportPending()) {
        if (watch->onReportingThread()) {
            win32::endThisProcessNow(EXIT_FAILURE);
        }
        win32::waitForGood();
    }
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    // (A fault inside a library call on the window's thread never gets here: the call's own
    // frame reports it first.) A thread that ran a library's code is that library's wherever it
    // faulted: an overrun of its reading thread often ends inside memcpy or the heap's code.
    if (watch != nullptr) {
        const void* culprit = codeTheThreadFaultedFor(*record, *exception->ContextRecord);
        if (culprit != nullptr && inALibrarysCode(culprit)) {
            watch->crashed(crashOf(*record, nullptr), culprit);
        }
    }
    return previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

EXCEPTION_DISPOSITION NTAPI reportCrash(EXCEPTION_RECORD* record, void* establisherFrame,
                                        CONTEXT* context, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    // Little is done here: after a stack overflow only a few hundred bytes of stack are left.
    const auto* frame = static_cast<const HandlerFrame*>(establisherFrame);
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        frame->watch->noteAStackOverflow(record->ExceptionAddress);
        frame->watch->crashed(crashOf(*record, frame->watch->currentCall()),
                              record->ExceptionAddress);
    }
    // Whose code faulted, or called the system's code that did: the library behind a recording
    // library, rather than the one called, when its call into the C runtime faulted.
    frame->watch->crashed(crashOf(*record, frame->watch->currentCall()),
                          codeTheThreadFaultedFor(*record, *context));
}

void takeOverTheProcessHooks(CrashWatch* watch) {
    theProcessWatch = watch;
    previousFilter = SetUnhandledExceptionFilter(lastChance);
    std::signal(SIGABRT, onAbort);
}

void giveBackTheProcessHooks() {
    std::signal(SIGABRT, SIG_DFL);
    SetUnhandledExceptionFilter(previousFilter);
    theProcessWatch = nullptr;
}

CrashWatch* processWatch() {
    return theProcessWatch;
}

}  // namespace camera
