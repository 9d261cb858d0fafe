#include "CrashWatch.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "FixedText.h"
#include "HandlerChain.h"
#include "Win32Modules.h"
#include "Win32Text.h"

namespace camera {
namespace {

// An exception handler frame of the system's own kind, linked into the thread's chain of
// handlers for the length of one library call, so that every handler the library installed
// inside the call goes first.
struct HandlerFrame {
    EXCEPTION_REGISTRATION_RECORD registration;
    CrashWatch* watch;
    const char* previousCall;
    int previousErrorMode;
};
static_assert(sizeof(HandlerFrame) <= CallWatch::kFrameBytes);

// The watch the process-wide hooks (the abort signal, the last-chance filter) report to: the
// system and the C runtime call them with no context of their own.
CrashWatch* processWatch = nullptr;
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

EXCEPTION_DISPOSITION NTAPI reportCrash(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                        void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        return ExceptionContinueSearch;
    }
    // Little is done here: after a stack overflow only a few hundred bytes of stack are left.
    const auto* frame = static_cast<const HandlerFrame*>(establisherFrame);
    frame->watch->crashed(crashOf(*record, frame->watch->currentCall()), record->ExceptionAddress);
}

// The C runtime's abort, which the library shares with the program: inside a library call it
// is the library's. Outside one it is the program's own, and abort goes on as the runtime does
// it.
void __cdecl onAbort(int) {
    CrashWatch* watch = processWatch;
    if (watch != nullptr && watch->currentCall() != nullptr) {
        watch->crashed({watch->currentCall(), 0, 0, 0, true}, nullptr);
    }
}

// Whether the code at the address is a library's: neither the program's nor the system's.
bool inALibrarysCode(const void* code);
// Whether the calling thread was started by a library: its start address is in a library's code.
bool onALibrarysThread();

// Any exception that nothing handled, on any thread. While a report is pending the thread waits
// with the rest, so that the report stays up until the user has read it; the reporter's own
// fault ends the process. On a thread of a library's own, in its code, it is the library's
// crash, reported as the library's.
LONG WINAPI lastChance(EXCEPTION_POINTERS* exception) {
    CrashWatch* watch = processWatch;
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

// The file of the library whose code faulted, when that is not the program, not a module of the
// system's own (a fault raised by the system for the library), and not the library that was
// called; "" otherwise. A library standing in front of the camera's own (the recording library)
// passes the call on: the fault is then the camera library's.
std::string faultingLibraryOfFile(const char* path, const std::string& calledLibrary) {
    char program[MAX_PATH];
    const DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::size_t length = lstrlenA(path);
    if (programLength > 0 && lstrcmpiA(path, program) == 0) {
        return {};
    }
    char windows[MAX_PATH];
    const UINT windowsLength = GetSystemWindowsDirectoryA(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH ||
        (windowsLength > 0 && windowsLength < MAX_PATH &&
         isSystemModule(std::string_view(path, length),
                        std::string_view(windows, windowsLength))) ||
        lstrcmpiA(path, calledLibrary.c_str()) == 0) {
        return {};
    }
    return std::string(path, length);
}

// The file of the module that holds the code at the address; false when there is none.
bool moduleFileOf(const void* code, char (&path)[MAX_PATH]) {
    HMODULE module = win32::moduleOfAddress(code);
    if (module == nullptr) {
        return false;
    }
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        path[0] = '\0';
        return false;
    }
    return true;
}

std::string otherFaultingLibrary(const void* faultingCode, const std::string& calledLibrary) {
    char path[MAX_PATH];
    return moduleFileOf(faultingCode, path) ? faultingLibraryOfFile(path, calledLibrary)
                                            : std::string();
}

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

// A handle of the calling thread's own that another thread can wait on; null if none was had.
HANDLE currentThreadHandle() {
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                         SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
        return nullptr;
    }
    return thread;
}

bool inALibrarysCode(const void* code) {
    return !otherFaultingLibrary(code, std::string()).empty();
}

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

// The hidden window of the reporter's that close requests for the whole program reach. It exists
// only while a call has run this long: a library that reads its process's window titles in each
// call would otherwise send a message to the reporter's thread every time, and its calling
// thread would serve what is sent to it meanwhile.
constexpr char kCloseWatchClass[] = "CameraCallWatch";
constexpr DWORD kCloseWatchAfterMs = 1000;
// How long the reporter waits for a crash's details once the crash is pending.
constexpr DWORD kCrashFilledTimeoutMs = 2000;
// A close request held this long by a call that has not returned brings the question: the time
// after which the system itself calls a window that does not answer hung.
constexpr DWORD kQuestionAfterMs = 5000;
constexpr UINT kQuestionCheckMs = 200;

// The question's box: the one dialog of the reporter's thread while it is up.
BOOL CALLBACK dismissQuestion(HWND window, LPARAM) {
    char windowClass[8] = {};
    GetClassNameA(window, windowClass, sizeof windowClass);
    if (lstrcmpA(windowClass, "#32770") == 0) {
        EndDialog(window, IDNO);
    }
    return TRUE;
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
    const DWORD temp = GetTempPathW(MAX_PATH, reportFile_);
    const std::wstring name = win32::wideText(programName_, CP_UTF8) + L"-crash-report.txt";
    if (temp == 0 || temp + name.size() >= MAX_PATH) {
        reportFile_[0] = L'\0';
    } else {
        reportFile_[name.copy(reportFile_ + temp, name.size()) + temp] = L'\0';
    }
    processWatch = this;
    reportShownEvent = reportShown_;
    previousFilter = SetUnhandledExceptionFilter(lastChance);
    std::signal(SIGABRT, onAbort);
}

CrashWatch::~CrashWatch() {
    // A report that is up ends the process when it is read, with exit code 1: the program's own
    // end must not take it away.
    waitForGoodIfAReportIsPending();
    // The reporter reads this object: it ends before the object does.
    SetEvent(stop_);
    WaitForSingleObject(reporter_, INFINITE);
    std::signal(SIGABRT, SIG_DFL);
    SetUnhandledExceptionFilter(previousFilter);
    processWatch = nullptr;
}

void CrashWatch::waitForGoodIfAReportIsPending() const {
    if (pending_ == 0) {
        return;
    }
    for (;;) {
        Sleep(INFINITE);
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

void CrashWatch::crashed(const LibraryCrash& crash, const void* faultingCode) {
    if (InterlockedExchange(&pending_, 1) != 0) {
        // Another thread's crash is being reported: this one waits with the rest.
        if (GetCurrentThreadId() == crashedThread_) {
            // A fault while this thread handed its own crash over.
            TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
        }
        for (;;) {
            Sleep(INFINITE);
        }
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
        TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    }
    for (;;) {
        WaitForSingleObject(reporter_, INFINITE);
    }
}

void CrashWatch::writeReportThatCouldNotBeShown() const {
    using namespace fixed_text;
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
    HANDLE file = CreateFileW(reportFile_, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text, static_cast<DWORD>(at - text), &written, nullptr);
        CloseHandle(file);
    }
}

DWORD WINAPI CrashWatch::reporterMain(void* watch) {
    auto* self = static_cast<CrashWatch*>(watch);
    self->registerCloseWatchClass();
    const HANDLE events[] = {self->crashEvent_, self->stop_, self->callStarted_,
                             self->callingThread_};
    const DWORD eventCount = self->callingThread_ != nullptr ? 4 : 3;
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(
            eventCount, events, FALSE, self->millisecondsUntilNextCheck(), QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) {
            break;
        }
        if (woken == WAIT_OBJECT_0 + 1) {
            self->keepCloseWatchWindow(false);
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
        self->keepCloseWatchWindow(self->callRunningLong());
        if (self->millisecondsUntilQuestionDue() == 0) {
            self->askWhetherToEnd();
        }
    }
    self->showReportAndEnd();
}

void CrashWatch::registerCloseWatchClass() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = closeWatchProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kCloseWatchClass;
    RegisterClassA(&windowClass);
}

bool CrashWatch::callRunningLong() const {
    return currentCall_ != nullptr && GetTickCount() - callStartedAt_ >= kCloseWatchAfterMs;
}

void CrashWatch::keepCloseWatchWindow(bool wanted) {
    if (closeWatch_ != nullptr && (!wanted || closeWatchCall_ != callNumber_)) {
        DestroyWindow(closeWatch_);
        closeWatch_ = nullptr;
        watchTheUsersClose(false);
    }
    if (wanted && closeWatch_ == nullptr) {
        // Top-level, so that a request to close every window of the process reaches it; never
        // shown. Without it close requests go unseen while a call hangs; reports go on as before.
        closeWatchCall_ = callNumber_;
        closeWatch_ = CreateWindowExA(WS_EX_TOOLWINDOW, kCloseWatchClass, "", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), this);
        watchTheUsersClose(true);
    }
}

namespace {

// The calling thread's visible top-level window: the form, found with no message sent to it.
BOOL CALLBACK findVisibleWindow(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == nullptr) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Whether the point is on the form's close button, told from the window's rectangle and the
// system's metrics alone: the window answers no message while its call hangs.
bool onTheCloseButton(HWND form, POINT point) {
    RECT window = {};
    if (form == nullptr || IsIconic(form) || !GetWindowRect(form, &window)) {
        return false;
    }
    const int frameX = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    const int frameY = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    const RECT button = {window.right - frameX - GetSystemMetrics(SM_CXSIZE), window.top,
                         window.right, window.top + frameY + GetSystemMetrics(SM_CYSIZE)};
    return PtInRect(&button, point) && GetAncestor(WindowFromPoint(point), GA_ROOT) == form;
}

}  // namespace

LRESULT CALLBACK CrashWatch::watchTheMouse(int code, WPARAM message, LPARAM event) {
    CrashWatch* self = processWatch;
    if (code == HC_ACTION && message == WM_LBUTTONUP && self != nullptr &&
        onTheCloseButton(self->watchedForm_, reinterpret_cast<MSLLHOOKSTRUCT*>(event)->pt)) {
        self->closeRequested();
    }
    return CallNextHookEx(nullptr, code, message, event);
}

LRESULT CALLBACK CrashWatch::watchTheKeyboard(int code, WPARAM message, LPARAM event) {
    CrashWatch* self = processWatch;
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
    if (code == HC_ACTION && message == WM_SYSKEYDOWN && self != nullptr && key->vkCode == VK_F4 &&
        (key->flags & LLKHF_ALTDOWN) != 0 && self->watchedForm_ != nullptr &&
        GetForegroundWindow() == self->watchedForm_) {
        self->closeRequested();
    }
    return CallNextHookEx(nullptr, code, message, event);
}

void CrashWatch::watchTheUsersClose(bool wanted) {
    if (!wanted) {
        for (HHOOK* hook : {&mouseHook_, &keyboardHook_}) {
            if (*hook != nullptr) {
                UnhookWindowsHookEx(*hook);
                *hook = nullptr;
            }
        }
        watchedForm_ = nullptr;
        return;
    }
    // The user's click on the close button and Alt+F4 wait in the hung thread's queue, which no
    // other thread may read; the system's low-level hooks see them first, on the thread that set
    // them, fed by the system's input thread whatever the window's thread does.
    watchedForm_ = nullptr;
    EnumThreadWindows(callingThreadId_, findVisibleWindow, reinterpret_cast<LPARAM>(&watchedForm_));
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    mouseHook_ = SetWindowsHookExA(WH_MOUSE_LL, watchTheMouse, instance, 0);
    keyboardHook_ = SetWindowsHookExA(WH_KEYBOARD_LL, watchTheKeyboard, instance, 0);
}

DWORD CrashWatch::millisecondsUntilNextCheck() const {
    DWORD wait = millisecondsUntilQuestionDue();
    if (closeWatch_ != nullptr) {
        // Soon after the call returns, the window goes.
        wait = std::min<DWORD>(wait, kQuestionCheckMs);
    } else if (currentCall_ != nullptr) {
        const DWORD running = GetTickCount() - callStartedAt_;
        wait =
            std::min<DWORD>(wait, running >= kCloseWatchAfterMs ? 0 : kCloseWatchAfterMs - running);
    }
    return wait;
}

LRESULT CALLBACK CrashWatch::closeWatchProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(
                              reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams));
    } else if (message == WM_CLOSE) {
        // Outside a library call the window's own thread takes the request; this window stays.
        auto* self = reinterpret_cast<CrashWatch*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr) {
            self->closeRequested();
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CrashWatch::closeRequested() {
    // Held by the form until its handler ends: every call of that handler that runs long is
    // asked about, not only the one the request came in.
    if (currentCall_ != nullptr) {
        closeHeld_ = true;
    }
}

DWORD CrashWatch::millisecondsUntilQuestionDue() const {
    if (!closeHeld_ || currentCall_ == nullptr || askedInCall_ == callNumber_) {
        return INFINITE;
    }
    const DWORD running = GetTickCount() - callStartedAt_;
    return running >= kQuestionAfterMs ? 0 : kQuestionAfterMs - running;
}

void CrashWatch::askWhetherToEnd() {
    const LONG call = callNumber_;
    askedInCall_ = call;
    const char* function = currentCall_;
    if (function == nullptr || call != callNumber_) {
        return;
    }
    const std::string text = hungCallQuestionText(
        libraryPath_, function, (GetTickCount() - callStartedAt_) / 1000, programName_);
    questionCall_ = call;
    // Takes the question down once it is moot: the call returned, the thread ended, a crash came.
    const UINT_PTR check = SetTimer(nullptr, 0, kQuestionCheckMs, checkTheHungCall);
    // No owner, as the report: the window's thread is the one that does not answer.
    const int answer =
        MessageBoxA(nullptr, text.c_str(), programName_,
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND);
    if (check != 0) {
        KillTimer(nullptr, check);
    }
    questionCall_ = 0;
    if (answer == IDYES && pending_ == 0) {
        TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    }
}

void CALLBACK CrashWatch::checkTheHungCall(HWND, UINT, UINT_PTR, DWORD) {
    const CrashWatch* self = processWatch;
    if (self == nullptr) {
        return;
    }
    const bool moot = self->currentCall_ == nullptr || self->callNumber_ != self->questionCall_ ||
                      self->pending_ != 0 ||
                      (self->callingThread_ != nullptr &&
                       WaitForSingleObject(self->callingThread_, 0) == WAIT_OBJECT_0);
    if (moot) {
        EnumThreadWindows(GetCurrentThreadId(), dismissQuestion, 0);
    }
}

void CrashWatch::callingThreadEnded() const {
    const char* function = currentCall_;
    if (function == nullptr) {
        // Not inside a library call: the thread was ended by something else, and the process
        // ends as that thread said.
        DWORD code = EXIT_FAILURE;
        GetExitCodeThread(callingThread_, &code);
        TerminateProcess(GetCurrentProcess(), code);
        ExitProcess(code);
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
    HHOOK watch = SetWindowsHookExA(WH_CBT, watchForTheReport, nullptr, GetCurrentThreadId());
    // No owner: the form's thread waits in the crashed call, and would never answer a message
    // the box sent it. Kept in front of the form by other means.
    MessageBoxA(nullptr, text.c_str(), programName_,
                MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
    if (watch != nullptr) {
        UnhookWindowsHookEx(watch);
    }
    TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    ExitProcess(EXIT_FAILURE);
}

}  // namespace camera
