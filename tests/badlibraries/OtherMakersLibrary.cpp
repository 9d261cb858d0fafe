// A library of another maker's that ends up in the camera program's process (an overlay, an
// input method, a library the camera's own loads): a thread of its own overruns a block through
// the C runtime's memcpy, so the fault is inside msvcrt.dll, on a thread that is not the camera
// library's.
#include <windows.h>

#include "RuntimeOverrun.h"

namespace {

DWORD WINAPI overrunLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    return standin::overrunThroughTheRuntime() ? 0 : 1;
}

}  // namespace

extern "C" __declspec(dllexport) void __cdecl startFaultingThread(unsigned long milliseconds) {
    const HANDLE thread =
        CreateThread(nullptr, 0, overrunLater,
                     reinterpret_cast<void*>(static_cast<UINT_PTR>(milliseconds)), 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
    }
}
