#include "WindowAndSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "StandInLog.h"
#include "Win32Text.h"
#include "StandInSettings.h"

namespace standin {
namespace {

BOOL CALLBACK findVisibleWindowOfThisProcess(HWND window, LPARAM found) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId() && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The calling program's visible top-level window; null before it shows.
HWND visibleProgramWindow() {
    HWND window = nullptr;
    EnumWindows(findVisibleWindowOfThisProcess, reinterpret_cast<LPARAM>(&window));
    return window;
}

BOOL CALLBACK findFormOfThisProcess(HWND window, LPARAM found) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char caption[16] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (processId == GetCurrentProcessId() && lstrcmpA(caption, "Form1") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void logShutdownReasonIfAsked(const char* function) {
    if (setting("KIV_LOG_SHUTDOWN_REASON") != "1") {
        return;
    }
    // Asked on the window's own thread, the calling one, the only one Windows answers.
    HWND form = nullptr;
    EnumWindows(findFormOfThisProcess, reinterpret_cast<LPARAM>(&form));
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

}  // namespace standin
