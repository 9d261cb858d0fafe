#pragma once

#include <windows.h>

#include <string>

#include "CameraLibrary.h"
#include "CrashReport.h"
#include "HeapFreeFile.h"

namespace camera {

class HungCallQuestion;

// Watches every call into the camera library, and every thread that runs a library's code, for
// a crash that nothing inside the library handles, and reports it as the program's one path for
// uncaught errors: a box that names the library, the function and the exception, then exit code
// 1. The library's own handlers go first; the program's own faults outside a call are not the
// library's.
//
// The report is shown by a reporter thread of the watch's own, never on the crashed thread,
// which is inside the system's exception dispatch, perhaps with no stack left, while the library
// holds its locks; that thread waits for good. While a report is up no further library call is
// made, and the process ends once it is read. The reporter also sees the window's thread end
// inside a call, and puts the hung call's question (HungCallQuestion) while a call runs long.
class CrashWatch final : public CallWatch {
  public:
    // Says more of an access violation at an address the program knows; empty when there is
    // nothing special to say of it.
    using FaultExplainer = std::string (*)(const std::string& libraryPath, const void* address,
                                           const char* access);

    // One watch a process: the C runtime's abort signal and the system's last-chance exception
    // filter, which it takes over, are the process's. Made on the thread that calls the library.
    CrashWatch(const char* programName, std::string libraryPath,
               FaultExplainer explainer = nullptr);
    ~CrashWatch() override;
    CrashWatch(const CrashWatch&) = delete;
    CrashWatch& operator=(const CrashWatch&) = delete;

    void enter(void* frame, const char* function) override;
    void leave(void* frame) override;
    // A close request belongs to the handler it came in.
    void handlerEnded() override { InterlockedIncrement(&handlersEnded_); }

    // The library function being called now; null outside a library call.
    const char* currentCall() const { return currentCall_; }
    // The outermost library call now running (or last run), counted from 1, and when it began.
    LONG callNumber() const { return callNumber_; }
    DWORD callStartedAt() const { return callStartedAt_; }
    // How many of the window's handlers have ended.
    LONG handlersEnded() const { return handlersEnded_; }
    // The thread that made the watch and calls the library, the window's; its handle is null
    // when none could be had.
    HANDLE callingThread() const { return callingThread_; }
    DWORD callingThreadId() const { return callingThreadId_; }
    const std::string& libraryPath() const { return libraryPath_; }
    const char* programName() const { return programName_; }
    // The reporter's question while the reporter runs, for the system's callbacks on its
    // thread; null otherwise.
    HungCallQuestion* question() const { return question_; }

    // Hands the crash to the reporter and waits for the process to end. faultingCode is the code
    // the faulting thread ran for, to name a library other than the one called; may be null.
    [[noreturn]] void crashed(const LibraryCrash& crash, const void* faultingCode);

    // The first thing the window's thread does with a stack overflow inside a library call: two
    // stores, no call. What little stack is left may not last through the handover, and Wine
    // then ends the thread: the reporter, seeing the thread end, still reports the overflow.
    void noteAStackOverflow(const void* faultingCode) {
        overflowAt_ = faultingCode;
        overflowIn_ = currentCall_;
    }

    // Whether a crash report is pending.
    bool reportPending() const { return pending_ != 0; }
    // Whether the calling thread is the reporter's, or the one whose crash is reported: a fault
    // of either while a report is pending cannot wait for it.
    bool onReportingThread() const {
        const DWORD thread = GetCurrentThreadId();
        return thread == reporterId_ || thread == crashedThread_;
    }

  private:
    static DWORD WINAPI reporterMain(void* watch);
    // Waits for good while a crash report is pending, which ends the process.
    void waitForGoodIfAReportIsPending() const;
    // Writes the report, without the heap, to the file in %TEMP% that the README names
    // (PROGRAM-crash-report.txt): for a report whose box could not be shown in time.
    void writeReportThatCouldNotBeShown() const;
    [[noreturn]] void showReportAndEnd() const;
    [[noreturn]] void callingThreadEnded();
    [[noreturn]] void showBoxAndEnd(const std::string& text) const;
    std::string reportText() const;

    const char* programName_;
    std::string libraryPath_;
    FaultExplainer explainer_;
    const char* volatile currentCall_ = nullptr;
    // The call a stack overflow came in, and where, as noteAStackOverflow stored them.
    const char* volatile overflowIn_ = nullptr;
    const void* volatile overflowAt_ = nullptr;
    // The outermost library call now running, counted from 1, and when it began.
    volatile LONG callNumber_ = 0;
    volatile DWORD callStartedAt_ = 0;
    volatile LONG handlersEnded_ = 0;
    HungCallQuestion* question_ = nullptr;
    volatile LONG pending_ = 0;
    LibraryCrash crash_ = {};
    const void* faultingCode_ = nullptr;
    // The file of the module whose code faulted, found by the crashed thread itself before it
    // hands the crash over: the reporter could wait for ever for the loader's lock, which the
    // crashed thread may hold. Empty when it was not found (after a stack overflow, which leaves
    // too little stack to look).
    char faultingModule_[MAX_PATH] = {};
    // The file a report that cannot be shown is written to, without the heap.
    win32::HeapFreeFile reportFile_;
    volatile DWORD crashedThread_ = 0;
    HANDLE crashEvent_;
    HANDLE callingThread_;
    DWORD callingThreadId_;
    // Set once the report's box is made; the crashed thread waits for it only so long.
    HANDLE reportShown_;
    // Set when an outermost call begins, so that the reporter can time it; set when the watch
    // ends, so that the reporter ends before the watch does.
    HANDLE callStarted_;
    HANDLE stop_;
    DWORD reporterId_ = 0;
    HANDLE reporter_;
};

}  // namespace camera
