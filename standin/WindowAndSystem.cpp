#include "WindowAndSystem.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "StandInLog.h"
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

}  // namespace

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
