#include "SystemFiles.h"

#include "Win32Files.h"
#include "Win32Text.h"

namespace win32 {
namespace {

constexpr unsigned long long kLargestFileToSearch = 64ULL * 1024 * 1024;
constexpr DWORD kRemoveRetryMs = 100;

}  // namespace

bool SystemFiles::exists(const std::string& path) {
    return utf8_files::exists(path);
}

bool SystemFiles::isFolder(const std::string& path) {
    return utf8_files::isFolder(path);
}

bool SystemFiles::inUse(const std::string& path) {
    return heldByARunningProgram(fromUtf8(path));
}

bool SystemFiles::holds(const std::string& path, const std::string& text) {
    std::string bytes;
    return utf8_files::read(path, bytes, kLargestFileToSearch) &&
           bytes.find(text) != std::string::npos;
}

bool SystemFiles::move(const std::string& from, const std::string& to) {
    return utf8_files::move(from, to);
}

bool SystemFiles::copy(const std::string& from, const std::string& to) {
    return utf8_files::copy(from, to);
}

bool SystemFiles::remove(const std::string& path) {
    for (DWORD waited = 0;; waited += kRemoveRetryMs) {
        if (utf8_files::remove(path)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            waited >= keepRemovingForMs_) {
            return false;
        }
        Sleep(kRemoveRetryMs);
    }
}

bool SystemFiles::removeFolder(const std::string& path) {
    removeFolderTree(fromUtf8(path));
    return !utf8_files::exists(path);
}

bool SystemFiles::makeFolder(const std::string& path) {
    return utf8_files::makeFolder(path);
}

bool SystemFiles::read(const std::string& path, std::string& text) {
    return utf8_files::read(path, text, utf8_files::kLargestOwnFile);
}

bool SystemFiles::write(const std::string& path, const std::string& text) {
    return utf8_files::write(path, text);
}

void removeFolderTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = folder + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeFolderTree(path);
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW(path.c_str());
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace win32
