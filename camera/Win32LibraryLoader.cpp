#include <windows.h>

#include "Win32LibraryLoader.h"

namespace camera {

LibraryLoader::Handle Win32LibraryLoader::load(const std::string& path) {
    // The altered search path makes the library's own dependencies resolve beside it rather
    // than beside the program.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

FunctionAddress Win32LibraryLoader::find(Handle library, const char* name) {
    return reinterpret_cast<FunctionAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace camera
