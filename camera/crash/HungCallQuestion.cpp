#include "HungCallQuestion.h"

#include <algorithm>

#include "CloseButtonOnScreen.h"
#include "CrashDispatch.h"
#include "CrashWatch.h"
#include "ProcessEnd.h"

namespace camera {
namespace {

// The hidden window of the reporter's that close requests for the whole program reach. It exists
// only while a call has run this long: a library that reads its process's window titles in each
// call would otherwise send a message to the reporter's thread every time, and its calling
// thread would serve what is sent to it meanwhile.
constexpr char kCloseWatchClass[] = "CameraCallWatch";
constexpr DWORD kCloseWatchAfterMs = 1000;
// A close request held this long by a call that has not returned brings the question: the time
// after which the system itself calls a window that does not answer hung.
constexpr DWORD kQuestionAfterMs = 5000;
constexpr UINT kQuestionCheckMs = 200;
constexpr wchar_t kCallUnderWayReason[] =
    L"The camera's library has not finished a command; the program closes once it has.";

// The close window keeps the watch it was made for, which its creation was given.
void keepTheWatchWith(HWND window, LPARAM creation) {
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(
                          reinterpret_cast<const CREATESTRUCTA*>(creation)->lpCreateParams));
}

HungCallQuestion* questionOf(HWND window) {
    return reinterpret_cast<HungCallQuestion*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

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

HungCallQuestion::HungCallQuestion(const CrashWatch& watch) : watch_(watch) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = closeWatchProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kCloseWatchClass;
    RegisterClassA(&windowClass);
}

HungCallQuestion::~HungCallQuestion() {
    keepCloseWatch(false);
}

void HungCallQuestion::check() {
    keepCloseWatch(callRunningLong());
    if (millisecondsUntilQuestionDue() == 0) {
        askWhetherToEnd();
    }
}

bool HungCallQuestion::callRunningLong() const {
    return watch_.currentCall() != nullptr &&
           GetTickCount() - watch_.callStartedAt() >= kCloseWatchAfterMs;
}

void HungCallQuestion::keepCloseWatch(bool wanted) {
    // The watch of one call, its window and hooks, is set up once, and taken down once, also
    // when its window could not be made.
    if (closeWatchCall_ != 0 && (!wanted || closeWatchCall_ != watch_.callNumber())) {
        if (closeWatch_ != nullptr) {
            DestroyWindow(closeWatch_);
            closeWatch_ = nullptr;
        }
        watchTheUsersClose(false);
        closeWatchCall_ = 0;
    }
    if (wanted && closeWatchCall_ == 0) {
        // Top-level, so that a request to close every window of the process reaches it; never
        // shown. Without it close requests go unseen while a call hangs; reports go on as before.
        closeWatchCall_ = watch_.callNumber();
        closeWatch_ = CreateWindowExA(WS_EX_TOOLWINDOW, kCloseWatchClass, "", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), this);
        if (closeWatch_ != nullptr) {
            // What Windows shows while this window refuses the session's end; only the window's
            // own thread may give it.
            ShutdownBlockReasonCreate(closeWatch_, kCallUnderWayReason);
        }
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

// The question of the process's watch, for the hooks and the timer, which the system calls with
// no context of their own, on the reporter's thread.
HungCallQuestion* processQuestion() {
    const CrashWatch* watch = processWatch();
    return watch != nullptr ? watch->question() : nullptr;
}

}  // namespace

LRESULT CALLBACK HungCallQuestion::watchTheMouse(int code, WPARAM message, LPARAM event) {
    HungCallQuestion* self = processQuestion();
    if (code == HC_ACTION && message == WM_LBUTTONUP && self != nullptr &&
        onTheCloseButton(self->screenCalls_, self->watchedForm_,
                         reinterpret_cast<MSLLHOOKSTRUCT*>(event)->pt)) {
        self->closeRequested();
    }
    return CallNextHookEx(nullptr, code, message, event);
}

LRESULT CALLBACK HungCallQuestion::watchTheKeyboard(int code, WPARAM message, LPARAM event) {
    HungCallQuestion* self = processQuestion();
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
    if (code == HC_ACTION && message == WM_SYSKEYDOWN && self != nullptr && key->vkCode == VK_F4 &&
        (key->flags & LLKHF_ALTDOWN) != 0 && self->watchedForm_ != nullptr &&
        GetForegroundWindow() == self->watchedForm_) {
        self->closeRequested();
    }
    return CallNextHookEx(nullptr, code, message, event);
}

void HungCallQuestion::watchTheUsersClose(bool wanted) {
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
    EnumThreadWindows(watch_.callingThreadId(), findVisibleWindow,
                      reinterpret_cast<LPARAM>(&watchedForm_));
    screenCalls_ = lookUpTheScreenCalls();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    mouseHook_ = SetWindowsHookExA(WH_MOUSE_LL, watchTheMouse, instance, 0);
    keyboardHook_ = SetWindowsHookExA(WH_KEYBOARD_LL, watchTheKeyboard, instance, 0);
}

DWORD HungCallQuestion::millisecondsUntilNextCheck() const {
    DWORD wait = millisecondsUntilQuestionDue();
    if (closeWatchCall_ != 0) {
        // Soon after the call returns, the window goes.
        wait = std::min<DWORD>(wait, kQuestionCheckMs);
    } else if (watch_.currentCall() != nullptr) {
        const DWORD running = GetTickCount() - watch_.callStartedAt();
        wait =
            std::min<DWORD>(wait, running >= kCloseWatchAfterMs ? 0 : kCloseWatchAfterMs - running);
    }
    return wait;
}

LRESULT CALLBACK HungCallQuestion::closeWatchProcedure(HWND window, UINT message, WPARAM wParam,
                                                       LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
            keepTheWatchWith(window, lParam);
            break;
        case WM_CLOSE:
            // Outside a library call the window's own thread takes the request; this window
            // stays.
            if (HungCallQuestion* self = questionOf(window)) {
                self->closeRequested();
            }
            return 0;
        case WM_QUERYENDSESSION: {
            // The form's thread is inside the call and answers nothing: this window answers for
            // the program, which must not end in the middle of the call (the port's close
            // among them). A close request of the session's own comes as WM_CLOSE, asked about
            // like any other.
            const HungCallQuestion* self = questionOf(window);
            return self != nullptr && self->watch_.currentCall() != nullptr ? FALSE : TRUE;
        }
        case WM_ENDSESSION:
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void HungCallQuestion::closeRequested() {
    // Held until the handler it came in ends: every call of that handler that runs long is asked
    // about, not only the one the request came in, and a request after "No" asks again.
    if (watch_.currentCall() != nullptr) {
        closeHeldAfter_ = watch_.handlersEnded();
        closeAskedAgain_ = true;
    }
}

bool HungCallQuestion::closeHeldNow() const {
    return closeHeldAfter_ == watch_.handlersEnded();
}

DWORD HungCallQuestion::millisecondsUntilQuestionDue() const {
    if (!closeHeldNow() || watch_.currentCall() == nullptr ||
        (askedInCall_ == watch_.callNumber() && !closeAskedAgain_)) {
        return INFINITE;
    }
    const DWORD running = GetTickCount() - watch_.callStartedAt();
    return running >= kQuestionAfterMs ? 0 : kQuestionAfterMs - running;
}

void HungCallQuestion::askWhetherToEnd() {
    const LONG call = watch_.callNumber();
    askedInCall_ = call;
    closeAskedAgain_ = false;
    const char* function = watch_.currentCall();
    if (function == nullptr || call != watch_.callNumber()) {
        return;
    }
    const std::string text = hungCallQuestionText(watch_.libraryPath(), function,
                                                  (GetTickCount() - watch_.callStartedAt()) / 1000,
                                                  watch_.programName());
    questionCall_ = call;
    // Takes the question down once it is moot: the call returned, the thread ended, a crash came.
    const UINT_PTR moot = SetTimer(nullptr, 0, kQuestionCheckMs, checkWhetherMoot);
    // No owner, as the report: the window's thread is the one that does not answer.
    const int answer =
        MessageBoxA(nullptr, text.c_str(), watch_.programName(),
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND);
    if (moot != 0) {
        KillTimer(nullptr, moot);
    }
    questionCall_ = 0;
    if (answer == IDYES && !watch_.reportPending()) {
        win32::endThisProcessNow(EXIT_FAILURE);
    }
}

void CALLBACK HungCallQuestion::checkWhetherMoot(HWND, UINT, UINT_PTR, DWORD) {
    const HungCallQuestion* self = processQuestion();
    if (self == nullptr) {
        return;
    }
    const CrashWatch& watch = self->watch_;
    const bool moot = watch.currentCall() == nullptr || watch.callNumber() != self->questionCall_ ||
                      watch.reportPending() ||
                      (watch.callingThread() != nullptr &&
                       WaitForSingleObject(watch.callingThread(), 0) == WAIT_OBJECT_0);
    if (moot) {
        EnumThreadWindows(GetCurrentThreadId(), dismissQuestion, 0);
    }
}

}  // namespace camera
