// The life of Form1: its load and unload hooks, one handler at a time, close requests and the
// session's end held while a library call is under way, and the one path for uncaught errors.
#include <string>

#include "FormInternal.h"

namespace winform {
namespace {

// What the system shows the user when the form asks the session to wait.
constexpr wchar_t kBusyReason[] =
    L"A camera command is in progress; the program closes once it has finished.";
constexpr wchar_t kClosingReason[] =
    L"The camera's port is being closed; the program ends as soon as it is.";

// Holds what was asked while a handler ran, unless something that goes further is held already.
void hold(FormState& state, HeldRequest request) {
    if (request > state.held) {
        state.held = request;
    }
}

// The one start of the unload: from here on the program is closing, whatever the unload's own
// library call serves.
void unload(HWND form, FormState& state) {
    state.activity = FormActivity::unloading;
    state.held = HeldRequest::none;
    // The session is refused until the port is closed (a library may serve its query inside
    // CAM_ClosePort): Windows shows this reason meanwhile, rather than "this app is preventing
    // shutdown" with nothing to say why. The window is being destroyed, and takes it along.
    if (form != nullptr && IsWindow(form)) {
        ShutdownBlockReasonCreate(form, kClosingReason);
    }
    state.layout->onUnload(form);
    PostQuitMessage(0);
}

// One handler as the only one, from its start to its end, however it ends: by returning or by
// an exception on its way to the uncaught-error report, which must not find the scope still set.
class HandlerScope {
  public:
    HandlerScope(HWND form, FormState& state) : form_(form), state_(state) {
        state_.activity = FormActivity::working;
        // Made before the session can ask: Windows shows the reason only if it is there when it
        // asks, and a handler inside a library call or a Sleep answers nothing meanwhile.
        ShutdownBlockReasonCreate(form_, kBusyReason);
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

    ~HandlerScope() {
        if (state_.layout->onHandlerEnd != nullptr) {
            state_.layout->onHandlerEnd(form_);
        }
        if (alreadyClosing(state_)) {
            // The handler's wait for the user (at "Demo Done") let the session's end unload
            // the program: it stays closing, whatever the handler's end would do.
            return;
        }
        // Done with the camera: from here on the session may end, and the reason to wait would
        // be untrue, also while the input below is dropped (a peek serves the session's query).
        state_.activity = FormActivity::finishing;
        if (IsWindow(form_)) {
            ShutdownBlockReasonDestroy(form_);
            // The window took no input while the handler ran. Dropped while closes are still
            // held, so that a close request the dropping lets through is held like any other.
            internal::dropPendingInput(form_);
        }
        if (alreadyClosing(state_)) {
            // The session's end destroyed the window while the input was dropped: unloaded.
            return;
        }
        state_.activity = FormActivity::idle;
        HeldRequest held = state_.held;
        state_.held = HeldRequest::none;
        if (held == HeldRequest::sessionEnd && state_.sessionEndSeenBySystem &&
            GetSystemMetrics(SM_SHUTTINGDOWN) == 0) {
            // The shutdown that was refused has been called off since.
            held = HeldRequest::none;
        }
        if (held == HeldRequest::unload) {
            // The window was destroyed inside a library call; the call has returned now.
            guarded(nullptr, state_.layout->programName, [&] { unload(form_, state_); });
        } else if (held != HeldRequest::none && IsWindow(form_)) {
            // A close request, or a session's end that was refused while the camera worked and
            // not called off: the window closes now.
            PostMessageA(form_, WM_CLOSE, 0, 0);
        }
    }

  private:
    HWND form_;
    FormState& state_;
};

}  // namespace

namespace internal {

FormState* stateOf(HWND form) {
    return reinterpret_cast<FormState*>(GetWindowLongPtrA(form, GWLP_USERDATA));
}

LRESULT CALLBACK formProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(form, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    FormState* state = stateOf(form);
    if (state == nullptr) {
        return DefWindowProcA(form, message, wParam, lParam);
    }
    return guarded(form, state->layout->programName, [&]() -> LRESULT {
        if (message == WM_DESTROY) {
            // Whoever destroys the window (the user's close, the session's end, a camera
            // library inside its own call), the port is closed once, never inside a call.
            if (alreadyClosing(*state)) {
                return 0;
            }
            if (!portMayCloseNow(*state)) {
                hold(*state, HeldRequest::unload);
            } else {
                unload(form, *state);
            }
            return 0;
        }
        return state->layout->windowProcedure(form, message, wParam, lParam);
    });
}

namespace {

// A close the user made with the mouse or the keyboard while the handler held the thread, as it
// waits in the queue: the title bar's close button, or Alt+F4.
bool isUserClose(HWND form, const MSG& input) {
    if (!belongsTo(form, input.hwnd)) {
        return false;
    }
    switch (input.message) {
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONUP:
            return input.wParam == HTCLOSE;
        case WM_SYSKEYDOWN:
            // Bit 29: Alt was down.
            return input.wParam == VK_F4 && (input.lParam & (1L << 29)) != 0;
    }
    return false;
}

}  // namespace

// Touch and pen input, which Windows 8 and later turn into mouse input when a window leaves it to
// DefWindowProc (a tap during the show would click after it): WM_TOUCH (0x0240) and the pointer
// messages (WM_NCPOINTERUPDATE 0x0241 to WM_POINTERROUTEDRELEASED 0x0253 and those Windows may
// add up to 0x0257), and the gestures, WM_GESTURE (0x0119) and WM_GESTURENOTIFY (0x011A).
constexpr UINT kTouchAndPointerFirst = 0x0240;
constexpr UINT kTouchAndPointerLast = 0x0257;
constexpr UINT kGestureFirst = 0x0119;
constexpr UINT kGestureLast = 0x011A;

void dropPendingInput(HWND form) {
    // A peek also serves the messages other threads and programs sent, so the callers drop
    // while the handler scope still holds, and a close request or a click served here is held
    // or ignored like any other. Windows' own way to peek at queued input alone (PM_QS_INPUT)
    // would keep those messages waiting, but Wine leaves keyboard input in the queue with it.
    MSG stale;
    while (PeekMessageA(&stale, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, kTouchAndPointerFirst, kTouchAndPointerLast, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, kGestureFirst, kGestureLast, PM_REMOVE)) {
        FormState* state = stateOf(form);
        if (state != nullptr && isUserClose(form, stale)) {
            hold(*state, HeldRequest::close);
        }
    }
}

}  // namespace internal

LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    FormState* state = internal::stateOf(form);
    if (state != nullptr && alreadyClosing(*state)) {
        switch (message) {
            case WM_SYSCOMMAND:
                if ((wParam & 0xFFF0) != SC_CLOSE) {
                    break;
                }
                [[fallthrough]];
            case WM_CLOSE:
            case WM_ENDSESSION:
                return 0;
            case WM_QUERYENDSESSION:
                // The port's close is under way, and the program ends right after it: the
                // session waits for that, as for a call of a handler's.
                return FALSE;
        }
    }
    switch (message) {
        case WM_NEXTDLGCTL:
            internal::moveFocus(form, wParam, lParam);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                internal::rememberFocus(form);
                return 0;
            }
            if (HIWORD(wParam) == 0) {  // not minimised
                internal::restoreFocus(form);
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            // The close button and Alt+F4 as the window manager or the system menu send them.
            // While a handler runs the form may be disabled under its message, and the system's
            // own handling ignores a close of a disabled window: it is held here instead.
            if ((wParam & 0xFFF0) == SC_CLOSE && state != nullptr && !mayCloseNow(*state)) {
                hold(*state, HeldRequest::close);
                return 0;
            }
            break;
        case WM_CLOSE:
            // Every close request ends here: the close button, Alt+F4 and the system menu as
            // SC_CLOSE, another program's WM_CLOSE, posted or sent. During a handler the camera
            // library may be mid-call, and an unload now would close the port under it; the
            // request is served once the handler has ended. A form disabled outside a handler
            // has the error report up, which ends the program.
            if (state != nullptr && (!mayCloseNow(*state) || !IsWindowEnabled(form))) {
                hold(*state, HeldRequest::close);
                return 0;
            }
            break;
        case WM_QUERYENDSESSION:
            // Refused while the camera works, and remembered: the window closes once the
            // handler has ended, so that the session, which waits for it, can go on.
            if (state != nullptr && !portMayCloseNow(*state)) {
                if (state->held < HeldRequest::sessionEnd) {
                    // Windows says here that it is ending the session itself: then a window
                    // that refused hears no word if the end is called off. Wine's metric reads 0
                    // always: there a refusal is carried out unless the session's end is called
                    // off to this window, as before.
                    state->sessionEndSeenBySystem = GetSystemMetrics(SM_SHUTTINGDOWN) != 0;
                }
                hold(*state, HeldRequest::sessionEnd);
                return FALSE;
            }
            return TRUE;
        case WM_ENDSESSION:
            // The process may be ended as soon as this returns: unload now, unless a library
            // call is under way, which the port's close must not interrupt. A session's end
            // called off (FALSE) is no longer a reason to close.
            if (wParam) {
                if (state != nullptr && !portMayCloseNow(*state)) {
                    hold(*state, HeldRequest::close);
                } else {
                    DestroyWindow(form);
                }
            } else if (state != nullptr && state->held == HeldRequest::sessionEnd) {
                state->held = HeldRequest::none;
            }
            return 0;
    }
    return DefWindowProcA(form, message, wParam, lParam);
}

void runHandler(HWND form, FormHandler handler) {
    FormState* state = internal::stateOf(form);
    if (state == nullptr || state->activity != FormActivity::idle) {
        return;  // one handler at a time
    }
    const HandlerScope scope(form, *state);
    handler(form);
}

void showMessage(HWND form, const char* programName, const char* text) {
    FormState* state = internal::stateOf(form);
    if (state != nullptr && IsWindow(form)) {
        // The handler now waits for the user, not for the camera: the session may end, and the
        // reason to wait would be untrue. Said before the input is dropped, since dropping it
        // serves a session's query that waited behind the handler: it is answered yes now, not
        // refused late.
        state->activity = FormActivity::waitingForUser;
        ShutdownBlockReasonDestroy(form);
    }
    internal::dropPendingInput(form);
    if (!IsWindow(form)) {
        return;
    }
    MessageBoxA(form, text, programName, MB_OK);
    if (state != nullptr && IsWindow(form) && state->activity == FormActivity::waitingForUser) {
        state->activity = FormActivity::working;
        ShutdownBlockReasonCreate(form, kBusyReason);
    }
}

void reportUncaughtError(HWND window, const char* programName, const char* what) {
    // A window that is being destroyed, or not yet shown, cannot own the report.
    HWND owner = window != nullptr && IsWindowVisible(window) ? window : nullptr;
    const std::string text = std::string(what) + "\r\n\r\n" + programName + " will now close.";
    MessageBoxA(owner, text.c_str(), programName, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(EXIT_FAILURE);
}

}  // namespace winform
