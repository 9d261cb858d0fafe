#include "Win32Modules.h"

#include <string>
#include <vector>

namespace win32 {

HMODULE moduleOfAddress(const void* address) {
    HMODULE module = nullptr;
    if (address == nullptr || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                  static_cast<LPCSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

std::wstring pathOfThisProgram() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

std::string wineVersion() {
    using WineGetVersion = const char*(__cdecl*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto get = ntdll != nullptr ? reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "wine_get_version")))
                                      : nullptr;
    return get != nullptr ? get() : "";
}

}  // namespace win32
