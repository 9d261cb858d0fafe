#include "Win32Files.h"

#include <windows.h>

#include "Win32Text.h"

namespace win32 {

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

bool mayCreateFilesWith(const std::wstring& probeStart) {
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring probe = probeStart + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(GetTickCount() + attempt) + L".tmp";
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            DeleteFileW(probe.c_str());
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt > 100) {
            return false;
        }
    }
}

namespace utf8_files {

bool exists(const std::string& path) {
    return GetFileAttributesW(fromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(fromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool move(const std::string& from, const std::string& to) {
    return MoveFileExW(fromUtf8(from).c_str(), fromUtf8(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool copy(const std::string& from, const std::string& to) {
    return CopyFileW(fromUtf8(from).c_str(), fromUtf8(to).c_str(), TRUE) != 0;
}

bool remove(const std::string& path) {
    return DeleteFileW(fromUtf8(path).c_str()) != 0;
}

bool makeFolder(const std::string& path) {
    return CreateDirectoryW(fromUtf8(path).c_str(), nullptr) || isFolder(path);
}

bool read(const std::wstring& path, std::string& bytes, unsigned long long largest) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    DWORD got = 0;
    bool whole = true;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (bytes.size() + got > largest) {
            whole = false;
            break;
        }
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return whole;
}

bool read(const std::string& path, std::string& bytes, unsigned long long largest) {
    return read(fromUtf8(path), bytes, largest);
}

bool write(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(fromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    return whole;
}

}  // namespace utf8_files

}  // namespace win32
