#include "StandInLog.h"

#include <windows.h>

#include "CallLog.h"
#include "StandInSettings.h"

namespace standin {
namespace {

BOOL CALLBACK countChildWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK countWindowOfThisProcess(HWND window, LPARAM count) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) {
        ++*reinterpret_cast<int*>(count);
        EnumChildWindows(window, countChildWindow, count);
    }
    return TRUE;
}

// The calling program's live objects. The system's own counters are not available everywhere
// (under Wine they read 0), so they are counted from inside the process: a GDI handle's low
// word indexes the process's handle table and is accepted alone, and kernel handles are small
// multiples of four handed out lowest first.
std::string objectCounts() {
    int gdiObjects = 0;
    for (UINT_PTR index = 1; index <= 0xFFFF; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) {
            ++gdiObjects;
        }
    }
    int windows = 0;
    EnumWindows(countWindowOfThisProcess, reinterpret_cast<LPARAM>(&windows));
    int handles = 0;
    for (UINT_PTR value = 4; value <= 0x4000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++handles;
        }
    }
    return " gdi=" + std::to_string(gdiObjects) + " windows=" + std::to_string(windows) +
           " handles=" + std::to_string(handles);
}

}  // namespace

void logCall(const std::string& call, std::int32_t result) {
    const std::wstring path = win32::wideEnvironmentSetting(L"KIV_LOG");
    if (path.empty()) {
        return;
    }
    static std::int32_t callsSoFar = 0;
    const std::int32_t countEvery = numberSetting("KIV_COUNT_OBJECTS", 0);
    const bool count = countEvery > 0 && callsSoFar++ % countEvery == 0;
    const std::string counts = count ? objectCounts() : "";
    call_log::appendLine(path, call + " -> " + std::to_string(result) + counts);
}

void logLine(const std::string& text) {
    const std::wstring path = win32::wideEnvironmentSetting(L"KIV_LOG");
    if (!path.empty()) {
        call_log::appendLine(path, text);
    }
}

}  // namespace standin
