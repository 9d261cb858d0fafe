#include "CrashesEndAtOnce.h"

#include <windows.h>

#include "Win32Modules.h"

namespace test_kit {
namespace {

constexpr wchar_t kDebuggerKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
constexpr wchar_t kDebugger[] = L"Debugger";
// The 64-bit programs' view, then the 32-bit ones': on a 32-bit system both flags name the one
// view there is, which is then kept, emptied and put back twice, the first keeping last.
constexpr REGSAM kViews[2] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

}  // namespace

std::string CrashesEndAtOnce::begin() {
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    if (win32::wineVersion().empty()) {
        return "";
    }
    bool refused = false;
    for (int view = 0; view < 2; ++view) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDebuggerKey, 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE | kViews[view], nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            refused = true;
            continue;
        }
        Kept& kept = views_[view];
        DWORD type = 0;
        DWORD size = 0;
        if (RegQueryValueExW(key, kDebugger, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
            size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
            if (RegQueryValueExW(key, kDebugger, nullptr, &type, reinterpret_cast<BYTE*>(&value[0]),
                                 &size) == ERROR_SUCCESS) {
                value.resize(size / sizeof(wchar_t));
                kept.existed = true;
                kept.type = type;
                kept.value = value;
            }
        }
        // Empty, not removed: Wine 10 starts its own debugger when the value is missing.
        const wchar_t empty[] = L"";
        kept.changed =
            RegSetValueExW(key, kDebugger, 0, REG_SZ, reinterpret_cast<const BYTE*>(empty),
                           sizeof empty) == ERROR_SUCCESS;
        refused = refused || !kept.changed;
        RegCloseKey(key);
    }
    return refused ? "Wine's automatic debugger could not be turned off for the run: a crashing "
                     "test program may wait for it.\r\n"
                   : "";
}

void CrashesEndAtOnce::putBack() {
    if (InterlockedExchange(&putBack_, 1) != 0) {
        return;
    }
    for (int view = 1; view >= 0; --view) {
        const Kept& kept = views_[view];
        if (!kept.changed) {
            continue;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDebuggerKey, 0, KEY_SET_VALUE | kViews[view],
                          &key) != ERROR_SUCCESS) {
            continue;
        }
        if (kept.existed) {
            RegSetValueExW(key, kDebugger, 0, kept.type,
                           reinterpret_cast<const BYTE*>(kept.value.data()),
                           static_cast<DWORD>(kept.value.size() * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key, kDebugger);
        }
        RegCloseKey(key);
    }
}

}  // namespace test_kit
