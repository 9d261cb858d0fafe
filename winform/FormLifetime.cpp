// The life of Form1: its load and unload hooks, one click handler at a time, close requests and
// the session's end held while a handler runs, and the one path for uncaught errors.
#include <string>

#include "FormInternal.h"

namespace winform {
namespace {

// What the form plumbing keeps with the window, like a control keeps its own settings: that a
// click handler is running, and that a close request came while it did.
constexpr const char* kRunningHandlerProperty = "Form1.RunningHandler";
constexpr const char* kHeldCloseProperty = "Form1.HeldClose";

// What the system shows the user when the form asks the session to wait.
constexpr wchar_t kBusyReason[] =
    L"A camera command is in progress; the program closes once it has finished.";

const FormLayout* layoutOf(HWND form) {
    return reinterpret_cast<const FormLayout*>(GetWindowLongPtrA(form, GWLP_USERDATA));
}

bool handlerRunning(HWND form) {
    return GetPropA(form, kRunningHandlerProperty) != nullptr;
}

void holdClose(HWND form) {
    SetPropA(form, kHeldCloseProperty, reinterpret_cast<HANDLE>(1));
}

}  // namespace

namespace internal {

LRESULT CALLBACK formProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(form, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    const FormLayout* layout = layoutOf(form);
    if (layout == nullptr) {
        return DefWindowProcA(form, message, wParam, lParam);
    }
    return guarded(form, layout->programName, [&]() -> LRESULT {
        if (message == WM_DESTROY) {
            layout->onUnload(form);
            PostQuitMessage(0);
            return 0;
        }
        return layout->windowProcedure(form, message, wParam, lParam);
    });
}

void dropPendingInput() {
    // A peek also serves the messages other threads and programs sent. Limiting it to queued
    // input (PM_QS_INPUT) would keep them waiting, but under Wine it leaves keyboard input in
    // the queue; so the callers drop while the handler scope still holds, and a close request
    // or a click served here is held or ignored like any other.
    MSG stale;
    while (PeekMessageA(&stale, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
           PeekMessageA(&stale, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
}

}  // namespace internal

LRESULT defaultFormProcedure(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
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
        case WM_CLOSE:
            // Every close request ends here: the close button, Alt+F4 and the system menu as
            // SC_CLOSE, another program's WM_CLOSE, posted or sent. During a handler the camera
            // library is mid-call, and an unload now would close the port under it; the request
            // is served once the handler has ended. A form disabled outside a handler has the
            // error report up, which ends the program.
            if (handlerRunning(form) || !IsWindowEnabled(form)) {
                holdClose(form);
                return 0;
            }
            break;
        case WM_QUERYENDSESSION:
            if (handlerRunning(form)) {
                ShutdownBlockReasonCreate(form, kBusyReason);
                return FALSE;
            }
            return TRUE;
        case WM_ENDSESSION:
            // The process may be ended as soon as this returns: unload now, unless a handler is
            // inside a library call, which the port's close must not interrupt.
            if (wParam) {
                if (handlerRunning(form)) {
                    holdClose(form);
                } else {
                    DestroyWindow(form);
                }
            }
            return 0;
        case WM_NCDESTROY:
            internal::forgetFocus(form);
            RemovePropA(form, kHeldCloseProperty);
            RemovePropA(form, kRunningHandlerProperty);
            break;
    }
    return DefWindowProcA(form, message, wParam, lParam);
}

void runHandler(HWND form, FormHandler handler) {
    if (handlerRunning(form)) {
        return;
    }
    SetPropA(form, kRunningHandlerProperty, reinterpret_cast<HANDLE>(1));
    handler(form);
    // The window took no input while the handler ran. Dropped while the scope still holds, so
    // that a close request the dropping lets through is held like any other.
    internal::dropPendingInput();
    RemovePropA(form, kRunningHandlerProperty);
    ShutdownBlockReasonDestroy(form);
    if (RemovePropA(form, kHeldCloseProperty) != nullptr) {
        PostMessageA(form, WM_CLOSE, 0, 0);
    }
}

void showMessage(HWND form, const char* programName, const char* text) {
    internal::dropPendingInput();
    if (!IsWindow(form)) {
        return;
    }
    MessageBoxA(form, text, programName, MB_OK);
}

void reportUncaughtError(HWND window, const char* programName, const char* what) {
    // A window that is being destroyed, or not yet shown, cannot own the report.
    HWND owner = window != nullptr && IsWindowVisible(window) ? window : nullptr;
    const std::string text = std::string(what) + "\r\n\r\n" + programName + " will now close.";
    MessageBoxA(owner, text.c_str(), programName, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(EXIT_FAILURE);
}

}  // namespace winform
