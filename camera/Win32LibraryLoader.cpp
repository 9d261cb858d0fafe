#include <windows.h>

#include "Win32LibraryLoader.h"

namespace camera {

namespace {

bool isFullPath(const std::string& path) {
    return path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

}  // namespace

LibraryLoader::Handle Win32LibraryLoader::load(const std::string& path) {
    if (isFullPath(path)) {
        // The altered search path makes the library's own dependencies resolve beside it rather
        // than beside the program.
        return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    // A bare name is a system library: look for it in the system folder only, never in the
    // current or the program's folder, where a planted copy could stand in for it.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

FunctionAddress Win32LibraryLoader::find(Handle library, const char* name) {
    return reinterpret_cast<FunctionAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace camera
