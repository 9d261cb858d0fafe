#include "WindowAndSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

#include "StandInLog.h"
#include "Win32Text.h"
#include "StandInSettings.h"

namespace standin {
namespace {

// The search of windowOfThisProcess: what it looks for, and what it found.
struct WindowSearch {
    bool (*matches)(HWND window);
    HWND found;
};

BOOL CALLBACK findWindowOfThisProcess(HWND window, LPARAM search) {
    auto* wanted = reinterpret_cast<WindowSearch*>(search);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId() && wanted->matches(window)) {
        wanted->found = window;
        return FALSE;
    }
    return TRUE;
}

bool isVisible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

bool isTheForm(HWND window) {
    char caption[16] = {};
    GetWindowTextA(window, caption, sizeof caption);
    return lstrcmpA(caption, "Form1") == 0;
}

// The calling program's visible top-level window; null before it shows.
HWND visibleProgramWindow() {
    return windowOfThisProcess(isVisible);
}

BOOL CALLBACK readTitleOfThisProcessWindow(HWND window, LPARAM) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) {
        // For a window of another thread of the process, a message sent to that thread: the
        // calling thread serves the messages sent to it while it waits for the answer.
        char title[256];
        GetWindowTextA(window, title, sizeof title);
    }
    return TRUE;
}

// Serves the thread's messages until the tick count `end`, or with an event, until it is set:
// everything the thread gets is dispatched, each pass through the queue whole before the wait is
// looked at again, and a quit it takes is posted again when it ends.
void serveMessagesUntil(const char* function, ULONGLONG end, HANDLE release) {
    // Written before the messages are served, so that the log shows what ran inside the call.
    logLine(std::string(function) + " begin");
    std::optional<WPARAM> quit;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (release != nullptr) {
            if (MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_ALLINPUT) ==
                WAIT_OBJECT_0) {
                break;
            }
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
    if (quit) {
        PostQuitMessage(static_cast<int>(*quit));
    }
}

}  // namespace

HWND windowOfThisProcess(bool (*matches)(HWND window)) {
    WindowSearch search = {matches, nullptr};
    EnumWindows(findWindowOfThisProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND programForm() {
    return windowOfThisProcess(isTheForm);
}

void logShutdownReasonIfAsked(const char* function) {
    if (setting("KIV_LOG_SHUTDOWN_REASON") != "1") {
        return;
    }
    // Asked on the window's own thread, the calling one, the only one Windows answers.
    const HWND form = programForm();
    DWORD length = 0;
    std::string line = std::string("shutdown reason in ") + function + ": ";
    if (form != nullptr && ShutdownBlockReasonQuery(form, nullptr, &length) && length > 0) {
        std::wstring reason(length, L'\0');
        if (ShutdownBlockReasonQuery(form, reason.data(), &length)) {
            reason.resize(wcslen(reason.c_str()));
            line += win32::narrowText(reason, CP_UTF8);
        }
    } else {
        line += "(none)";
    }
    logLine(line);
}

const char* windowState() {
    return visibleProgramWindow() != nullptr ? "visible" : "hidden";
}

void destroyProgramWindow() {
    if (HWND window = visibleProgramWindow()) {
        logLine("CAM_DumpFrame destroys the window");
        DestroyWindow(window);
    }
}

DWORD WINAPI switchSchemeLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    const int elements[2] = {COLOR_BTNFACE, COLOR_APPWORKSPACE};
    const COLORREF colours[2] = {RGB(128, 128, 128), RGB(0, 0, 0)};
    SetSysColors(2, elements, colours);
    // The system has told every window and asked for their repaints by now: a test waits for
    // this line before it counts on no repaint of the switch's coming later.
    logLine("scheme switched");
    return 0;
}

void logScreenColourAt() {
    const std::string point = setting("KIV_READ_SCREEN_AT");
    const std::size_t comma = point.find(',');
    HWND window = visibleProgramWindow();
    if (comma == std::string::npos || window == nullptr) {
        return;
    }
    POINT onScreen = {std::atoi(point.c_str()), std::atoi(point.c_str() + comma + 1)};
    ClientToScreen(window, &onScreen);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, onScreen.x, onScreen.y);
    ReleaseDC(nullptr, screen);
    char line[96];
    if (colour == CLR_INVALID) {
        std::snprintf(line, sizeof line, "screen at=%s colour=unreadable", point.c_str());
    } else {
        std::snprintf(line, sizeof line, "screen at=%s colour=%02X%02X%02X", point.c_str(),
                      GetRValue(colour), GetGValue(colour), GetBValue(colour));
    }
    logLine(line);
}

void showBoxIfAsked() {
    if (const std::string box = setting("KIV_SHOW_BOX"); !box.empty()) {
        MessageBoxA(nullptr, box.c_str(), "Camera library", MB_OK);
    }
}

void readWindowTitles(const char* function) {
    const std::int32_t milliseconds = numberSetting("KIV_READ_TITLES_MS", 0);
    if (milliseconds <= 0) {
        return;
    }
    logLine(std::string(function) + " reads window titles");
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    do {
        EnumWindows(readTitleOfThisProcessWindow, 0);
        Sleep(1);
    } while (GetTickCount64() < end);
}

void serveMessagesWhileWaiting(const char* function, const char* settingName) {
    const std::int32_t milliseconds = numberSetting(settingName, 0);
    if (milliseconds <= 0) {
        return;
    }
    serveMessagesUntil(function, GetTickCount64() + static_cast<ULONGLONG>(milliseconds), nullptr);
}

void serveMessagesUntilTold(const char* function, const char* eventSetting) {
    const std::string eventName = setting(eventSetting);
    if (eventName.empty()) {
        return;
    }
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, eventName.c_str());
    if (release == nullptr) {
        logLine(std::string(function) + " finds no event to wait for");
        return;
    }
    serveMessagesUntil(function, 0, release);
    CloseHandle(release);
}

}  // namespace standin
