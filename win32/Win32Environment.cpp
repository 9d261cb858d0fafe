#include "Win32Environment.h"

#include <windows.h>

#include <vector>

namespace win32 {

std::string environmentSetting(const char* name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) {
        return {};
    }
    return std::string(value, length);
}

std::wstring wideEnvironmentSetting(const wchar_t* name) {
    std::vector<wchar_t> value(32768);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    return length == 0 || length >= value.size() ? std::wstring()
                                                 : std::wstring(value.data(), length);
}

}  // namespace win32
