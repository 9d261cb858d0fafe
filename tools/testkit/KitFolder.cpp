#include "KitFolder.h"

#include <windows.h>

#include "SystemFiles.h"
#include "Win32Modules.h"

namespace test_kit {

std::wstring folderOfThisProgram() {
    const std::wstring file = win32::pathOfThisProgram();
    return file.substr(0, file.find_last_of(L'\\'));
}

bool copyKit(const std::wstring& kit, const std::wstring& copy) {
    win32::removeFolderTree(copy);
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
