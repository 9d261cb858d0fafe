#include "FaultingLibrary.h"

#include <string_view>

#include "CrashReport.h"
#include "Win32Modules.h"

namespace camera {

bool isTheSystemsFile(const char* path) {
    char windows[MAX_PATH];
    const UINT windowsLength = GetSystemWindowsDirectoryA(windows, MAX_PATH);
    return windowsLength > 0 && windowsLength < MAX_PATH &&
           isSystemModule(path, std::string_view(windows, windowsLength));
}

std::string faultingLibraryOfFile(const char* path, const std::string& calledLibrary) {
    char program[MAX_PATH];
    const DWORD programLength = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::size_t length = lstrlenA(path);
    if (programLength > 0 && lstrcmpiA(path, program) == 0) {
        return {};
    }
    if (length == 0 || length >= MAX_PATH || isTheSystemsFile(path) ||
        lstrcmpiA(path, calledLibrary.c_str()) == 0) {
        return {};
    }
    return std::string(path, length);
}

bool moduleFileOf(const void* code, char (&path)[MAX_PATH]) {
    HMODULE module = win32::moduleOfAddress(code);
    if (module == nullptr) {
        return false;
    }
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        path[0] = '\0';
        return false;
    }
    return true;
}

std::string otherFaultingLibrary(const void* faultingCode, const std::string& calledLibrary) {
    char path[MAX_PATH];
    return moduleFileOf(faultingCode, path) ? faultingLibraryOfFile(path, calledLibrary)
                                            : std::string();
}

bool inALibrarysCode(const void* code) {
    return !otherFaultingLibrary(code, std::string()).empty();
}

}  // namespace camera
