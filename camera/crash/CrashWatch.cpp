#include "CrashWatch.h"

#include <cstdlib>
#include <utility>

#include "CrashDispatch.h"
#include "HandlerChain.h"
#include "ProcessEnd.h"
#include "Win32Text.h"

namespace camera {
namespace {

constexpr ULONG kStackForTheOverflowsHandlers = 64 * 1024;

// A handle of the calling thread's own that another thread can wait on; null if none was had.
HANDLE currentThreadHandle() {
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                         SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
        return nullptr;
    }
    return thread;
}

}  // namespace

CrashWatch::CrashWatch(const char* programName, std::string libraryPath, FaultExplainer explainer)
    : programName_(programName),
      libraryPath_(std::move(libraryPath)),
      explainer_(explainer),
      crashEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      callingThread_(currentThreadHandle()),
      callingThreadId_(GetCurrentThreadId()),
      reportShown_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      callStarted_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      reporter_(crashEvent_ != nullptr && callStarted_ != nullptr && stop_ != nullptr
                    ? CreateThread(nullptr, 256 * 1024, reporterMain, this, 0, &reporterId_)
                    : nullptr) {
    if (reporter_ == nullptr) {
        // Without the reporter a crash of the library would end the program unexplained, or
        // freeze it: the program does not run without it.
        const std::string text =
            std::string(programName_) +
            " cannot start: the thread that reports a crash of the camera's library could not be "
            "started (system error " +
            std::to_string(GetLastError()) + "). Close other programs and start it again.";
        MessageBoxA(nullptr, text.c_str(), programName_, MB_OK | MB_ICONERROR);
        ExitProcess(EXIT_FAILURE);
    }
    // Where a report that cannot be shown goes: worked out now, while the heap is the program's.
    wchar_t temp[MAX_PATH] = {};
    const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
    if (tempLength > 0 && tempLength < MAX_PATH) {
        const std::wstring file =
            std::wstring(temp) + win32::wideText(programName_, CP_UTF8) + L"-crash-report.txt";
        reportFile_ = win32::HeapFreeFile(file.c_str());
    }
    // A stack overflow in a library call leaves its handlers only the little stack below the
    // guard page, and a second overflow there ends the process at once, with no report: the
    // calling thread keeps this much for them, enough to hand the crash over.
    ULONG stackForTheOverflowsHandlers = kStackForTheOverflowsHandlers;
    SetThreadStackGuarantee(&stackForTheOverflowsHandlers);
    takeOverTheProcessHooks(this);
}

CrashWatch::~CrashWatch() {
    // A report that is up ends the process when it is read, with exit code 1: the program's own
    // end must not take it away.
    waitForGoodIfAReportIsPending();
    // The reporter reads this object: it ends before the object does.
    SetEvent(stop_);
    WaitForSingleObject(reporter_, INFINITE);
    giveBackTheProcessHooks();
}

void CrashWatch::waitForGoodIfAReportIsPending() const {
    if (pending_ != 0) {
        win32::waitForGood();
    }
}

void CrashWatch::enter(void* frame, const char* function) {
    // No call reaches the library once a crash is reported: the report ends the process.
    waitForGoodIfAReportIsPending();
    auto* handlerFrame = static_cast<HandlerFrame*>(frame);
    handlerFrame->watch = this;
    handlerFrame->previousCall = currentCall_;
    // The C runtime's abort, which the library shares with the program, first shows a message
    // box of its own ("abnormal program termination") in a program without a console, before
    // the report; sent to the missing console instead while the library runs. The switch is in
    // every msvcrt.dll (_set_abort_behavior, of the later runtimes, is not).
    handlerFrame->previousErrorMode = _set_error_mode(_OUT_TO_STDERR);
    linkHandlerFrame(&handlerFrame->registration, reportCrash);
    const bool outermost = currentCall_ == nullptr;
    if (outermost) {
        callStartedAt_ = GetTickCount();
        InterlockedIncrement(&callNumber_);
    }
    currentCall_ = function;
    if (outermost) {
        SetEvent(callStarted_);
    }
}

void CrashWatch::leave(void* frame) {
    const auto* handlerFrame = static_cast<HandlerFrame*>(frame);
    currentCall_ = handlerFrame->previousCall;
    _set_error_mode(handlerFrame->previousErrorMode);
    unlinkHandlerFrame(&handlerFrame->registration);
}

}  // namespace camera
