#include "CallLog.h"

#include "CounterTime.h"

#include <windows.h>

namespace call_log {

long long millisecondsNow() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counterToUnits(counter.QuadPart, frequency.QuadPart, 1000);
}

namespace {

bool appendTo(HANDLE file, const std::string& text) {
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::string line = std::to_string(millisecondsNow()) + " " + text + "\r\n";
    DWORD written = 0;
    const bool whole =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
        written == line.size();
    const DWORD error = whole ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return whole;
}

}  // namespace

bool appendLine(const std::string& path, const std::string& text) {
    return appendTo(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                    text);
}

bool appendLine(const std::wstring& path, const std::string& text) {
    return appendTo(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                    text);
}

}  // namespace call_log
