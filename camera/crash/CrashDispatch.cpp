#include "CrashDispatch.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "FaultingLibrary.h"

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

// Whether the calling thread was started by a library: its start address is in a library's code.
bool onALibrarysThread() {
    // The address the thread was started at, as CreateThread was given it; documented in
    // NtQueryInformationThread's class ThreadQuerySetWin32StartAddress (9) since Windows NT.
    using QueryThread = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kThreadQuerySetWin32StartAddress = 9;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto query = ntdll != nullptr ? reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
                                              GetProcAddress(ntdll, "NtQueryInformationThread")))
                                        : nullptr;
    void* start = nullptr;
    if (query == nullptr ||
        query(GetCurrentThread(), kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) <
            0 ||
        start == nullptr) {
        return false;
    }
    return inALibrarysCode(start);
}

// Any exception that nothing handled, on any thread. While a report is pending the thread waits
// with the rest, so that the report stays up until the user has read it; the reporter's own
// fault ends the process. On a thread of a library's own, in its code, it is the library's
// crash, reported as the library's.
LONG WINAPI lastChance(EXCEPTION_POINTERS* exception) {
    CrashWatch* watch = theProcessWatch;
    if (watch != nullptr && watch->reportPending()) {
        if (watch->onReportingThread()) {
            TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
        }
        for (;;) {
            Sleep(INFINITE);
        }
    }
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    // (A fault inside a library call on the window's thread never gets here: the call's own
    // frame reports it first.) A thread the library started is the library's wherever it
    // faulted: an overrun of its reading thread often ends inside memcpy or the heap's code.
    if (watch != nullptr && (inALibrarysCode(record->ExceptionAddress) || onALibrarysThread())) {
        watch->crashed(crashOf(*record, nullptr), record->ExceptionAddress);
    }
    return previousFilter != nullptr ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

EXCEPTION_DISPOSITION NTAPI reportCrash(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                        void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    // Little is done here: after a stack overflow only a few hundred bytes of stack are left.
    const auto* frame = static_cast<const HandlerFrame*>(establisherFrame);
    if (record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        frame->watch->noteAStackOverflow(record->ExceptionAddress);
    }
    frame->watch->crashed(crashOf(*record, frame->watch->currentCall()), record->ExceptionAddress);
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
