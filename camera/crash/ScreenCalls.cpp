#include "ScreenCalls.h"

namespace camera {
namespace {

template <typename Call>
void lookUp(Call& call, HMODULE module, const char* name) {
    call = module != nullptr
               ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

}  // namespace

ScreenCalls lookUpTheScreenCalls() {
    ScreenCalls calls;
    const HMODULE user32 = GetModuleHandleA("user32.dll");
    lookUp(calls.physicalToLogicalPerMonitor, user32, "PhysicalToLogicalPointForPerMonitorDPI");
    lookUp(calls.physicalToLogical, user32, "PhysicalToLogicalPoint");
    lookUp(calls.windowFromPhysicalPoint, user32, "WindowFromPhysicalPoint");
    // Loaded once, and kept: the window manager's library is the system's.
    lookUp(calls.windowAttribute, LoadLibraryA("dwmapi.dll"), "DwmGetWindowAttribute");
    return calls;
}

}  // namespace camera
