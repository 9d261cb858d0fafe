#include "ResultsFolder.h"

#include <cstdio>
#include <vector>

#include "Win32Text.h"

namespace test_kit {
namespace {

using win32::fromUtf8;
using win32::toUtf8;

std::wstring resultsFolderName() {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "results-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return fromUtf8(name);
}

}  // namespace

DWORD makeResultsFolder(const std::wstring& kit, const std::wstring& chosen, std::wstring& folder) {
    if (!chosen.empty()) {
        std::vector<wchar_t> full(32768);
        const DWORD length =
            GetFullPathNameW(chosen.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        folder = length > 0 && length < full.size() ? std::wstring(full.data(), length) : chosen;
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return ERROR_SUCCESS;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            return error;
        }
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? ERROR_SUCCESS
                   : ERROR_DIRECTORY;
    }
    const std::wstring name = kit + L"\\" + resultsFolderName();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        folder = attempt == 1 ? name : name + L"-" + std::to_wstring(attempt);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return ERROR_SUCCESS;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return GetLastError();
        }
    }
    return ERROR_ALREADY_EXISTS;
}

DWORD mayWriteIn(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\run-tests-may-write.tmp";
    HANDLE probeFile = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probeFile == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS ? ERROR_SUCCESS : error;
    }
    CloseHandle(probeFile);
    return ERROR_SUCCESS;
}

std::string tooLittleRoomFor(const std::wstring& folder) {
    constexpr ULONGLONG kRoomNeeded = 100ull * 1024 * 1024;
    ULARGE_INTEGER free = {};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) ||
        free.QuadPart >= kRoomNeeded) {
        return "";
    }
    return "the disk of the results folder " + toUtf8(folder) + " has " +
           std::to_string(free.QuadPart / (1024 * 1024)) +
           " MB free; a run needs about 100 MB for its results. Make room, or name a folder on "
           "another disk with --results.";
}

std::string shortPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length =
        GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    const std::wstring shortName =
        length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : path;
    return toUtf8(shortName);
}

}  // namespace test_kit
