// The reporter: the thread of the crash watch's own that shows a crash's report and ends the
// process, and that sees the window's thread end inside a call.
#include "CrashWatch.h"

#include <cstdint>

#include "FaultingLibrary.h"
#include "HungCallQuestion.h"
#include "FixedText.h"
#include "ProcessEnd.h"

namespace camera {
namespace {

// How long the crashed thread waits for the report's box to come up. The reporter needs the
// process heap and the window system, and the crashed thread may hold the heap's lock (a
// library's overrun usually ends inside the heap): past this the process ends with exit code 1
// instead of hanging with no word.
constexpr DWORD kReportShownTimeoutMs = 10000;

BOOL CALLBACK dropShutdownReason(HWND window, LPARAM) {
    ShutdownBlockReasonDestroy(window);
    return TRUE;
}

// The report's box is made: its creation, seen on the reporter's thread. Not its activation,
// which the system may hold back while another program has the foreground.
HANDLE reportShownEvent = nullptr;
LRESULT CALLBACK watchForTheReport(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && reportShownEvent != nullptr) {
        SetEvent(reportShownEvent);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// How long the reporter waits for a crash's details once the crash is pending.
constexpr DWORD kCrashFilledTimeoutMs = 2000;

}  // namespace

void CrashWatch::crashed(const LibraryCrash& crash, const void* faultingCode) {
    if (InterlockedExchange(&pending_, 1) != 0) {
        // Another thread's crash is being reported: this one waits with the rest.
        if (GetCurrentThreadId() == crashedThread_) {
            // A fault while this thread handed its own crash over.
            win32::endThisProcessNow(EXIT_FAILURE);
        }
        win32::waitForGood();
    }
    crashedThread_ = GetCurrentThreadId();
    crash_ = crash;
    faultingCode_ = faultingCode;
    if (crash.code != EXCEPTION_STACK_OVERFLOW) {
        moduleFileOf(faultingCode, faultingModule_);
        // The reason a window of this thread gave the session to wait ("the program closes once
        // it has finished") is untrue now, and only the window's own thread may take it back.
        EnumThreadWindows(GetCurrentThreadId(), dropShutdownReason, 0);
    }
    SetEvent(crashEvent_);
    if (reportShown_ == nullptr ||
        WaitForSingleObject(reportShown_, kReportShownTimeoutMs) != WAIT_OBJECT_0) {
        if (crash.code != EXCEPTION_STACK_OVERFLOW) {
            // After a stack overflow the file's calls could overflow again, which would end
            // the process at once with no exit code of the program's.
            writeReportThatCouldNotBeShown();
        }
        win32::endThisProcessNow(EXIT_FAILURE);
    }
    for (;;) {
        WaitForSingleObject(reporter_, INFINITE);
    }
}

void CrashWatch::writeReportThatCouldNotBeShown() const {
    using namespace win32::fixed_text;
    // Put together here, on the crashed thread, with no allocation: the reporter could not show
    // the box, most likely because the library holds the lock of the process heap.
    static char text[MAX_PATH + 512];
    char* at = put(text, programName_);
    at = put(at, ": ");
    at = put(at, libraryPath_.c_str());
    if (crash_.aborted) {
        at = put(at, " ended the program inside ");
        at = put(at, crash_.function != nullptr ? crash_.function : "a call");
        at = put(at, " (abort)");
    } else {
        at = put(at,
                 crash_.function != nullptr ? " crashed in " : " crashed in a thread of its own");
        at = put(at, crash_.function != nullptr ? crash_.function : "");
        at = put(at, ": exception ");
        at = putHex(at, static_cast<std::uint32_t>(crash_.code));
        at = put(at, crash_.code == EXCEPTION_ACCESS_VIOLATION ? " at address 0x" : " at 0x");
        at = putHex(at, static_cast<std::uint32_t>(crash_.address));
    }
    at = put(at, ".\r\nThe report's box could not be shown within ");
    at = putDecimal(at, kReportShownTimeoutMs / 1000);
    at = put(at,
             " seconds (the camera's library may hold the lock of the program's memory), so "
             "it is written here.\r\n");
    at = put(at, programName_);
    at = put(at, " ended with exit code 1.\r\n");
    reportFile_.write(text, static_cast<unsigned long>(at - text));
}

DWORD WINAPI CrashWatch::reporterMain(void* watch) {
    auto* self = static_cast<CrashWatch*>(watch);
    HungCallQuestion question(*self);
    self->question_ = &question;
    const HANDLE events[] = {self->crashEvent_, self->stop_, self->callStarted_,
                             self->callingThread_};
    const DWORD eventCount = self->callingThread_ != nullptr ? 4 : 3;
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(
            eventCount, events, FALSE, question.millisecondsUntilNextCheck(), QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) {
            break;
        }
        if (woken == WAIT_OBJECT_0 + 1) {
            self->question_ = nullptr;
            return 0;
        }
        if (woken == WAIT_OBJECT_0 + 3) {
            if (self->pending_ == 0) {
                self->callingThreadEnded();
            }
            // A crash is being handed over: its details are read only once they are filled in.
            if (WaitForSingleObject(self->crashEvent_, kCrashFilledTimeoutMs) != WAIT_OBJECT_0) {
                self->callingThreadEnded();
            }
            break;
        }
        if (woken == WAIT_OBJECT_0 + eventCount) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&message);
            }
        }
        question.check();
    }
    self->showReportAndEnd();
}

void CrashWatch::callingThreadEnded() {
    const char* function = currentCall_;
    if (function == nullptr) {
        // Not inside a library call: the thread was ended by something else, and the process
        // ends as that thread said.
        DWORD code = EXIT_FAILURE;
        GetExitCodeThread(callingThread_, &code);
        win32::endThisProcessNow(code);
    }
    if (overflowIn_ != nullptr) {
        // The thread ended in the handover of a stack overflow: the overflow is what to report.
        crash_ = {overflowIn_, EXCEPTION_STACK_OVERFLOW,
                  reinterpret_cast<std::uintptr_t>(overflowAt_), 0, false};
        faultingModule_[0] = '\0';
        showReportAndEnd();
    }
    // Its windows went with the thread.
    showBoxAndEnd(threadEndedReportText(libraryPath_, function));
}

std::string CrashWatch::reportText() const {
    const std::string behind = faultingModule_[0] != '\0'
                                   ? faultingLibraryOfFile(faultingModule_, libraryPath_)
                                   : otherFaultingLibrary(faultingCode_, libraryPath_);
    if (!crash_.aborted && crash_.code == EXCEPTION_ACCESS_VIOLATION && explainer_ != nullptr) {
        const std::string special =
            explainer_(behind.empty() ? libraryPath_ : behind,
                       reinterpret_cast<const void*>(crash_.address), accessDone(crash_.access));
        if (!special.empty()) {
            return special;
        }
    }
    return crashReportText(libraryPath_, behind, crash_);
}

void CrashWatch::showReportAndEnd() const {
    showBoxAndEnd(reportText());
}

void CrashWatch::showBoxAndEnd(const std::string& report) const {
    const std::string text = report + "\r\n\r\n" + programName_ + " will now close.";
    reportShownEvent = reportShown_;
    HHOOK watch = SetWindowsHookExA(WH_CBT, watchForTheReport, nullptr, GetCurrentThreadId());
    // No owner: the form's thread waits in the crashed call, and would never answer a message
    // the box sent it. Kept in front of the form by other means.
    MessageBoxA(nullptr, text.c_str(), programName_,
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    if (watch != nullptr) {
        UnhookWindowsHookEx(watch);
    }
    win32::endThisProcessNow(EXIT_FAILURE);
}

}  // namespace camera
