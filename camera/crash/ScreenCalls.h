#pragma once

#include <windows.h>

namespace camera {

// The system's calls that map the input hooks' physical points for a window that is not aware of
// the DPI, and tell where the desktop window manager draws a window's caption buttons. Looked up
// as the watch of the user's close begins, never inside a hook (the hung thread may hold the
// loader's lock). Each null where the system lacks it: Windows 7 lacks the per-monitor mapping,
// Windows XP all of them.
struct ScreenCalls {
    BOOL(WINAPI* physicalToLogicalPerMonitor)(HWND, POINT*) = nullptr;
    BOOL(WINAPI* physicalToLogical)(HWND, POINT*) = nullptr;
    HWND(WINAPI* windowFromPhysicalPoint)(POINT) = nullptr;
    HRESULT(WINAPI* windowAttribute)(HWND, DWORD, void*, DWORD) = nullptr;
};

ScreenCalls lookUpTheScreenCalls();

}  // namespace camera
