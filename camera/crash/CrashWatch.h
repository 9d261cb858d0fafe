#pragma once

#include <windows.h>

#include <string>

#include "CameraLibrary.h"
#include "CrashReport.h"
#include "HeapFreeFile.h"
#include "ScreenCalls.h"

namespace camera {

// Watches every call into the camera library for a crash that nothing inside the library
// handles, and reports it as the program's one path for uncaught errors: a message box that
// names the library, the function and the exception, then exit code 1.
//
// The library's own exception handlers go first, so a library that probes memory and handles its
// own faults goes on working; a fault in the program's own code, outside a library call, is not
// blamed on the library. A library that calls abort() inside a call (where a GCC-built library's
// uncaught C++ exception ends) is reported the same way.
//
// The report is not shown on the thread that crashed: that thread is inside the system's
// exception dispatch, perhaps with no stack left, while the library holds its locks, and a
// message box there would serve the library's windows and the form's. A reporter thread, started
// with the watch, shows it instead; the crashed thread waits, never returning into the library.
// The process then ends at once: neither the window's unload nor the library's own detach code
// runs, and no further library call is made: while a report is up, a call the window's thread
// begins waits for good, and so does the watch's end. A fault that nothing handles on another
// thread, in code of a library that is neither the program nor the system's, or on a thread that
// such a library started wherever it faulted (a camera library's own reading thread, whose
// overrun often ends inside memcpy), is reported the same way, as the library's, instead of
// ending the program unexplained. While a report is up, a fault on any other thread waits until
// the user has read it. The reporter also watches the thread that made the watch, the window's: a
// library that ends that thread inside a call is reported the same way, and the process, which
// would otherwise live on without a window, ends.
//
// A close request that the window's thread cannot take because a call has not returned (the
// window's own close waits in that thread's queue) is seen by a hidden window of the reporter's:
// a request to close every window of the program, as taskkill makes it, reaches it too. The
// window exists only while a call has run past a second: a library that reads the titles of its
// process's windows in every call would otherwise send a message to the reporter's thread each
// time. Once a call with a close request held has run for a few seconds the reporter asks the
// user, in a box of its own, whether to end the program now or to keep waiting. "No" keeps
// waiting for that call; each new request during it asks again, and each later call of the same
// handler that runs as long is asked about again. The request goes with the handler it came in.
// Without a close request nothing is shown: a slow camera is not a fault.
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

    // Hands the crash to the reporter and waits for the process to end. faultingCode is where
    // the fault happened, to name a library behind the one called; may be null.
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
    static LRESULT CALLBACK closeWatchProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);
    static void CALLBACK checkTheHungCall(HWND, UINT, UINT_PTR, DWORD);
    void registerCloseWatchClass();
    // Whether the outermost call now running has run long enough to want the close watch.
    bool callRunningLong() const;
    // Makes the hidden close window for the call now running, or removes it.
    void keepCloseWatchWindow(bool wanted);
    // Watches for the user's own close of the form (a click on its close button, Alt+F4) while a
    // call runs long, or stops watching.
    void watchTheUsersClose(bool wanted);
    static LRESULT CALLBACK watchTheMouse(int code, WPARAM message, LPARAM event);
    static LRESULT CALLBACK watchTheKeyboard(int code, WPARAM message, LPARAM event);
    // How long the reporter may wait before it has something to check.
    DWORD millisecondsUntilNextCheck() const;
    // Waits for good while a crash report is pending, which ends the process.
    void waitForGoodIfAReportIsPending() const;
    void closeRequested();
    // Whether a close request is held for the handler now running.
    bool closeHeldNow() const { return closeHeldAfter_ == handlersEnded_; }
    // How long the reporter may wait before a held close request is due its question.
    DWORD millisecondsUntilQuestionDue() const;
    void askWhetherToEnd();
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
    // The handlers ended before the one whose call the last close request came in (-1 for none
    // yet): a request is held while that handler runs. Whether one came since the question was
    // last asked, and the call it was asked for. The reporter's alone, but for the count of
    // handlers ended, which the window's thread keeps.
    LONG closeHeldAfter_ = -1;
    volatile LONG handlersEnded_ = 0;
    bool closeAskedAgain_ = false;
    LONG askedInCall_ = 0;
    // The hidden close window while a call runs long, and the call it was made for. The
    // reporter's alone.
    HWND closeWatch_ = nullptr;
    LONG closeWatchCall_ = 0;
    // The low-level hooks that see the user's close while a call runs long, and the form they
    // watch. The reporter's alone.
    HHOOK mouseHook_ = nullptr;
    HHOOK keyboardHook_ = nullptr;
    HWND watchedForm_ = nullptr;
    ScreenCalls screenCalls_;
    // The call the question's box asks about while it is up: the reporter's alone.
    LONG questionCall_ = 0;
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
