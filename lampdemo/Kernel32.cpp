#include <windows.h>

#include "Kernel32.h"

#include <optional>

#include "DynamicLibrary.h"
#include "Win32LibraryLoader.h"

namespace kernel32 {

void Sleep(unsigned long milliseconds) {
    using SleepFunction = void(WINAPI*)(DWORD);
    // Bound once per process and kept, like any imported function.
    static camera::Win32LibraryLoader loader;
    static camera::DynamicLibrary library(loader, "kernel32");
    static std::optional<camera::FunctionAddress> sleep;
    reinterpret_cast<SleepFunction>(library.bind(sleep, "Sleep"))(milliseconds);
}

}  // namespace kernel32
