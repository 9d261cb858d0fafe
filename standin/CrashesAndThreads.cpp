#include "CrashesAndThreads.h"

#include <process.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "RuntimeOverrun.h"
#include "StandInLog.h"
#include "StandInSettings.h"
#include "WindowAndSystem.h"

namespace standin {
namespace {

// Recurses until the stack runs out, long before the depth could wrap round. The volatile array
// keeps each frame large and alive, and the call through a volatile pointer keeps the compiler
// from turning the recursion into a loop.
unsigned recurseUntilTheStackRunsOut(unsigned depth);
unsigned (*volatile recurse)(unsigned) = recurseUntilTheStackRunsOut;

unsigned recurseUntilTheStackRunsOut(unsigned depth) {
    if (depth == UINT_MAX) {
        return 0;
    }
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + static_cast<unsigned>(frame[0]);
}

}  // namespace

DWORD WINAPI faultLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    logLine("thread fault");
    volatile std::uintptr_t nowhere = 0x20;
    *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 2;
    return 0;
}

namespace {

bool isAShownBox(HWND window) {
    char windowClass[8] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    return IsWindowVisible(window) && lstrcmpA(windowClass, "#32770") == 0;
}

bool aBoxOfThisProcessIsUp() {
    return windowOfThisProcess(isAShownBox) != nullptr;
}

}  // namespace

void stopAReadingThreadThatFaultsIfAsked() {
    if (setting("KIV_CLOSE_THREAD_FAULT") != "1") {
        return;
    }
    HANDLE reader = CreateThread(nullptr, 0, faultLater, nullptr, 0, nullptr);
    if (reader == nullptr) {
        return;
    }
    // The thread never ends: its fault is reported, and it waits there. The call gives up on it
    // once the program's report of it is up (ten seconds at the most), so that the report is
    // pending when the call returns and the program goes on to its end.
    const ULONGLONG end = GetTickCount64() + 10000;
    while (!aBoxOfThisProcessIsUp() && GetTickCount64() < end &&
           WaitForSingleObject(reader, 10) == WAIT_TIMEOUT) {
    }
    CloseHandle(reader);
}

DWORD WINAPI overrunThroughTheRuntimeLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    logLine("thread copy");
    return overrunThroughTheRuntime() ? 0 : 1;
}

namespace {

// The same thread as started through the C runtime's _beginthreadex, as a library built against
// the shared runtime starts its threads: the system starts the thread in msvcrt.dll's code, which
// then calls this.
unsigned __stdcall overrunThroughTheRuntimeStartedByIt(void* milliseconds) {
    return static_cast<unsigned>(overrunThroughTheRuntimeLater(milliseconds));
}

// A library of another maker's in the process (an overlay, an input method) whose own thread
// overruns through the runtime's memcpy: its export starts that thread.
using StartFaultingThread = void(__cdecl*)(unsigned long milliseconds);

}  // namespace

void startAThreadThatOverrunsLater(DWORD milliseconds) {
    void* const after = reinterpret_cast<void*>(static_cast<UINT_PTR>(milliseconds));
    const std::string through = setting("KIV_THREAD_MEMCPY_FAULT_THROUGH");
    if (through.empty()) {
        CloseHandle(CreateThread(nullptr, 0, overrunThroughTheRuntimeLater, after, 0, nullptr));
    } else if (through == "beginthreadex") {
        CloseHandle(reinterpret_cast<HANDLE>(
            _beginthreadex(nullptr, 0, overrunThroughTheRuntimeStartedByIt, after, 0, nullptr)));
    } else if (through == "work-item") {
        QueueUserWorkItem(overrunThroughTheRuntimeLater, after, WT_EXECUTELONGFUNCTION);
    } else if (const HMODULE other = LoadLibraryA(through.c_str()); other != nullptr) {
        if (const auto start = reinterpret_cast<StartFaultingThread>(
                reinterpret_cast<void*>(GetProcAddress(other, "startFaultingThread")))) {
            start(milliseconds);
        }
    }
}

void crashIfAsked(const char* function, std::uint8_t* buffer) {
    const std::string kind = setting("KIV_CRASH");
    const std::string in = setting("KIV_CRASH_IN");
    if (kind.empty() || (in.empty() ? "CAM_DumpFrame" : in) != function) {
        return;
    }
    if (const std::int32_t again = numberSetting("KIV_CRASH_AGAIN_MS", 0); again > 0) {
        CreateThread(nullptr, 0, faultLater, reinterpret_cast<void*>(static_cast<UINT_PTR>(again)),
                     0, nullptr);
    }
    if (kind == "throw") {
        throw std::runtime_error("the stand-in camera library gave up");
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "access-violation") {
        volatile std::uintptr_t nowhere = 0x10;
        *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 1;
    } else if (kind == "write-before-buffer" && buffer != nullptr) {
        *reinterpret_cast<volatile std::uint8_t*>(reinterpret_cast<std::uintptr_t>(buffer) - 4096) =
            1;
    } else if (kind == "divide-by-zero") {
        // Both read at run time: a constant dividend lets the compiler divide without dividing.
        volatile int one = 1;
        volatile int zero = 0;
        volatile int quotient = one / zero;
        (void)quotient;
    } else if (kind == "raise") {
        RaiseException(0xE0001234, 0, 0, nullptr);
    } else if (kind == "stack-overflow") {
        recurseUntilTheStackRunsOut(0);
    } else if (kind == "holding-the-heap") {
        HeapLock(GetProcessHeap());
        volatile std::uintptr_t nowhere = 0x10;
        *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 1;
    } else if (kind == "end-thread") {
        TerminateThread(GetCurrentThread(), 0);
    } else if (kind == "exit-process") {
        ExitProcess(7);
    }
}

}  // namespace standin
