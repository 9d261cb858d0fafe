#include "Win32Text.h"

#include <vector>

namespace win32 {

std::string narrowText(std::wstring_view text, UINT codePage) {
    if (text.empty()) {
        return {};
    }
    // Best-fit mapping is off where a code page has it; UTF-8 takes no flags.
    const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // This call only measures. As the text's length is passed, no terminating null is counted, and
    // the second call fills the string exactly.
    const int length = WideCharToMultiByte(
        codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::wstring wideText(std::string_view text, UINT codePage) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

void writeToStandardOutput(std::string_view utf8) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds only for a console, so a redirected handle falls through to the raw
    // bytes below.
    if (output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
        const std::wstring line = wideText(utf8, CP_UTF8);
        WriteConsoleW(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    WriteFile(output, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

bool heldByARunningProgram(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) {
        return false;
    }
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Only a sharing or lock violation says that a program holds it; access denied (the
        // file's rights) or any other failure is not for closing a program to mend.
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
               error == ERROR_USER_MAPPED_FILE;
    }
    CloseHandle(file);
    return false;
}

std::wstring pathOfThisProgram() {
    // Room for the longest path Windows allows; on failure the length is 0 and the result empty.
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

bool mayCreateFilesWith(const std::wstring& probeStart) {
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring probe = probeStart + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(GetTickCount() + attempt) + L".tmp";
        // CREATE_NEW refuses a name already present, so success proves the right to create.
        // Nothing is shared, so the handle must be closed before the delete.
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            DeleteFileW(probe.c_str());
            return true;
        }
        // Only a taken name is worth another try; other errors answer no at once. Attempts 0 to
        // 101 make 102 tries at most.
        if (GetLastError() != ERROR_FILE_EXISTS || attempt > 100) {
            return false;
        }
    }
}

HMODULE moduleOfAddress(const void* address) {
    HMODULE module = nullptr;
    // The module's reference count stays unchanged, so callers must not free the handle.
    if (address == nullptr || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                  static_cast<LPCSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace win32
