#include "WindowAndSystem.h"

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
    return 0;
}

void showBoxIfAsked() {
    if (const std::string box = setting("KIV_SHOW_BOX"); !box.empty()) {
        MessageBoxA(nullptr, box.c_str(), "Camera library", MB_OK);
    }
}

}  // namespace standin
