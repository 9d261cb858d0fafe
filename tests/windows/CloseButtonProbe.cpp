// Whether the crash watch finds a click on a window's close button where the system shows that
// button on the screen, in a program that is not DPI-aware, as the camera demos are not. The
// DPI test starts it after it has set the DPI. Its window is made like the form (an overlapped
// window with the caption's three buttons) and its thread is not stuck, so the window itself
// answers where its buttons are; a low-level hook sees no click on a window whose thread is
// stuck, under either Wine.
//
// The exit code: the scale, in percent, at which the system shows the window (100 where it does
// not scale it) when every check passes; else, below 100, the sum of the checks that failed:
// 1 the close button's middle was missed, 2 the maximise button's middle was taken for it, 4 a
// point beside the window was, 8 the middle of the client area was; 64 the probe could not tell.
#include <windows.h>

#include "CloseButtonOnScreen.h"
#include "ScreenCalls.h"

namespace {

constexpr int kCouldNotTell = 64;

LRESULT CALLBACK probeWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// How much larger the system shows this program's window than the program sees it: the
// window's width as a thread that is aware of the DPI sees it, over its width as this program
// sees it, in percent. 100 where the system has no awareness of threads (before Windows 10's
// version 1607), which then scales nothing of a program's that the hooks would see.
int scalePercent(HWND window) {
    RECT seen = {};
    GetWindowRect(window, &seen);
    using SetAwareness = void*(WINAPI*)(void*);
    const auto setAwareness = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "SetThreadDpiAwarenessContext")));
    if (setAwareness == nullptr || seen.right <= seen.left) {
        return 100;
    }
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
    void* const before = setAwareness(reinterpret_cast<void*>(static_cast<INT_PTR>(-3)));
    RECT shown = {};
    GetWindowRect(window, &shown);
    setAwareness(before);
    return static_cast<int>((shown.right - shown.left) * 100 / (seen.right - seen.left));
}

// The middle of the part of the window that the window itself says is `part` (HTCLOSE,
// HTMAXBUTTON), in its own coordinates; false when it has none.
bool middleOf(HWND window, LRESULT part, POINT& middle) {
    RECT frame = {};
    GetWindowRect(window, &frame);
    const auto isPart = [&](int x, int y) {
        return SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == part;
    };
    for (int y = frame.top; y < frame.top + 64 && y < frame.bottom; ++y) {
        int left = -1;
        int right = -1;
        for (int x = frame.left; x < frame.right; ++x) {
            if (isPart(x, y)) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left >= 0) {
            int bottom = y;
            while (bottom + 1 < frame.bottom && isPart((left + right) / 2, bottom + 1)) {
                ++bottom;
            }
            middle = {(left + right) / 2, (y + bottom) / 2};
            return true;
        }
    }
    return false;
}

}  // namespace

int main() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = probeWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "CloseButtonProbe";
    RegisterClassA(&windowClass);
    HWND window =
        CreateWindowExA(WS_EX_TOPMOST, windowClass.lpszClassName, "Form1", WS_OVERLAPPEDWINDOW, 100,
                        100, 400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return kCouldNotTell;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    // Until the system finds the window at its own middle: under Wine, once the X server has
    // shown it. A form that a hung call holds has been shown for long.
    RECT shown = {};
    GetWindowRect(window, &shown);
    const POINT middle = {(shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2};
    const ULONGLONG end = GetTickCount64() + 5000;
    MSG message;
    do {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
    } while (WindowFromPoint(middle) != window && GetTickCount64() < end &&
             MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT) != WAIT_FAILED);
    const int percent = scalePercent(window);
    // The primary screen's origin stays where it is; all else moves out from it.
    const auto onScreen = [percent](POINT logical) {
        return POINT{logical.x * percent / 100, logical.y * percent / 100};
    };
    POINT close = {};
    POINT maximise = {};
    RECT frame = {};
    RECT client = {};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!middleOf(window, HTCLOSE, close) || !middleOf(window, HTMAXBUTTON, maximise)) {
        return kCouldNotTell;
    }
    const camera::ScreenCalls calls = camera::lookUpTheScreenCalls();
    int failed = 0;
    if (!camera::onTheCloseButton(calls, window, onScreen(close))) {
        failed += 1;
    }
    if (camera::onTheCloseButton(calls, window, onScreen(maximise))) {
        failed += 2;
    }
    if (camera::onTheCloseButton(calls, window, onScreen({frame.right + 3, close.y}))) {
        failed += 4;
    }
    if (camera::onTheCloseButton(
            calls, window,
            onScreen({(client.left + client.right) / 2, (client.top + client.bottom) / 2}))) {
        failed += 8;
    }
    DestroyWindow(window);
    return failed != 0 ? failed : percent;
}
