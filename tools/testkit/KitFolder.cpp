#include "KitFolder.h"

#include <windows.h>

#include "Win32Modules.h"

namespace test_kit {

std::wstring folderOfThisProgram() {
    const std::wstring file = win32::pathOfThisProgram();
    return file.substr(0, file.find_last_of(L'\\'));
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
            // A link to a folder elsewhere is removed, never followed.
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

bool copyKit(const std::wstring& kit, const std::wstring& copy) {
    removeFolderTree(copy);
    if (!CreateDirectoryW(copy.c_str(), nullptr)) {
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((kit + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool copied = true;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            copied = copied && CopyFileW((kit + L"\\" + found.cFileName).c_str(),
                                         (copy + L"\\" + found.cFileName).c_str(), FALSE);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return copied;
}

}  // namespace test_kit
