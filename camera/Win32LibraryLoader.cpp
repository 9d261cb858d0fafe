#include <windows.h>

#include "Win32LibraryLoader.h"

#include <string>

#include "SystemDiagnosis.h"

namespace camera {
namespace {

bool isFullPath(const std::string& path) {
    return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

LibraryLoader::Handle Win32LibraryLoader::load(const std::string& path) {
    if (isFullPath(path)) {
        // The altered search path makes the library's own dependencies resolve beside it rather
        // than beside the program. The system's own error boxes are off for the load: a missing
        // dependency is reported in the program's words, where older Windows versions would
        // otherwise show a box of their own first.
        DWORD previousMode = 0;
        const bool modeSet =
            SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
        HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        const DWORD loadError = GetLastError();
        if (modeSet) {
            SetThreadErrorMode(previousMode, nullptr);
        }
        SetLastError(loadError);  // read by whyNotLoaded
        return library;
    }
    // A bare name is a system library: it is loaded by its full path in the system folder, never
    // from the current or the program's folder, where a planted copy could stand in for it. The
    // search flags that say the same are missing on some of the Windows versions we run on.
    char systemFolder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(systemFolder, sizeof systemFolder);
    if (length == 0 || length >= sizeof systemFolder) {
        return nullptr;
    }
    const bool hasExtension = path.find('.') != std::string::npos;
    const std::string fullPath =
        std::string(systemFolder, length) + "\\" + path + (hasExtension ? "" : ".dll");
    return LoadLibraryExA(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FunctionAddress Win32LibraryLoader::find(Handle library, const char* name) {
    return reinterpret_cast<FunctionAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string Win32LibraryLoader::whyNotLoaded(const std::string& path) {
    // Read first: everything after this may change it.
    const DWORD error = GetLastError();
    if (!isFullPath(path)) {
        return LibraryLoader::whyNotLoaded(path);
    }
    return diagnosis::whyNotLoaded(path, error);
}

std::string Win32LibraryLoader::aboutMissingFunction(const std::string& path, const char* name) {
    return isFullPath(path) ? diagnosis::aboutMissingFunction(path, name) : std::string();
}

}  // namespace camera
