// The hung call's question: a close request that the window's thread cannot take while a library
// call has not returned is seen by a hidden window of the reporter's, and after a few seconds the
// user is asked whether to end the program now or to keep waiting.
#include "CrashWatch.h"

#include <algorithm>

#include "CloseButtonOnScreen.h"
#include "CrashDispatch.h"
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

CrashWatch* watchOf(HWND window) {
    return reinterpret_cast<CrashWatch*>(GetWindowLongPtrA(window, GWLP_USERDATA));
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
    // The watch of one call, its window and hooks, is set up once, and taken down once, also
    // when its window could not be made.
    if (closeWatchCall_ != 0 && (!wanted || closeWatchCall_ != callNumber_)) {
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
        closeWatchCall_ = callNumber_;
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

}  // namespace

LRESULT CALLBACK CrashWatch::watchTheMouse(int code, WPARAM message, LPARAM event) {
    CrashWatch* self = processWatch();
    if (code == HC_ACTION && message == WM_LBUTTONUP && self != nullptr &&
        onTheCloseButton(self->screenCalls_, self->watchedForm_,
                         reinterpret_cast<MSLLHOOKSTRUCT*>(event)->pt)) {
        self->closeRequested();
    }
    return CallNextHookEx(nullptr, code, message, event);
}

LRESULT CALLBACK CrashWatch::watchTheKeyboard(int code, WPARAM message, LPARAM event) {
    CrashWatch* self = processWatch();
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
    screenCalls_ = lookUpTheScreenCalls();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    mouseHook_ = SetWindowsHookExA(WH_MOUSE_LL, watchTheMouse, instance, 0);
    keyboardHook_ = SetWindowsHookExA(WH_KEYBOARD_LL, watchTheKeyboard, instance, 0);
}

DWORD CrashWatch::millisecondsUntilNextCheck() const {
    DWORD wait = millisecondsUntilQuestionDue();
    if (closeWatchCall_ != 0) {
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
    switch (message) {
        case WM_NCCREATE:
            keepTheWatchWith(window, lParam);
            break;
        case WM_CLOSE:
            // Outside a library call the window's own thread takes the request; this window
            // stays.
            if (CrashWatch* self = watchOf(window)) {
                self->closeRequested();
            }
            return 0;
        case WM_QUERYENDSESSION: {
            // The form's thread is inside the call and answers nothing: this window answers for
            // the program, which must not end in the middle of the call (the port's close
            // among them). A close request of the session's own comes as WM_CLOSE, asked about
            // like any other.
            const CrashWatch* self = watchOf(window);
            return self != nullptr && self->currentCall_ != nullptr ? FALSE : TRUE;
        }
        case WM_ENDSESSION:
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CrashWatch::closeRequested() {
    // Held until the handler it came in ends: every call of that handler that runs long is asked
    // about, not only the one the request came in, and a request after "No" asks again.
    if (currentCall_ != nullptr) {
        closeHeldAfter_ = handlersEnded_;
        closeAskedAgain_ = true;
    }
}

DWORD CrashWatch::millisecondsUntilQuestionDue() const {
    if (!closeHeldNow() || currentCall_ == nullptr ||
        (askedInCall_ == callNumber_ && !closeAskedAgain_)) {
        return INFINITE;
    }
    const DWORD running = GetTickCount() - callStartedAt_;
    return running >= kQuestionAfterMs ? 0 : kQuestionAfterMs - running;
}

void CrashWatch::askWhetherToEnd() {
    const LONG call = callNumber_;
    askedInCall_ = call;
    closeAskedAgain_ = false;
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
        win32::endThisProcessNow(EXIT_FAILURE);
    }
}

void CALLBACK CrashWatch::checkTheHungCall(HWND, UINT, UINT_PTR, DWORD) {
    const CrashWatch* self = processWatch();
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

}  // namespace camera
