#include "RecordingFolder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>

#include "RecorderStop.h"
#include "Win32Environment.h"

namespace recorder {
namespace {

// The user's Documents folder, or "" when the system has none.
std::wstring documentsFolder() {
    wchar_t* known = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &known))) {
        folder = known;
    } else {
        wchar_t legacy[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, legacy))) {
            folder = legacy;
        }
    }
    CoTaskMemFree(known);
    return folder;
}

// What the user can do when a session cannot be recorded, and, only when the folder was set by
// the variable, that it can be set elsewhere.
std::wstring nextStepsWhenNotRecorded() {
    return L"\r\nRun record-off.cmd to use the camera without recording, or free the folder." +
           std::wstring(win32::environmentSetting("KIV_RECORD_DIR").empty()
                            ? L""
                            : L"\r\nOr set KIV_RECORD_DIR to a folder you may write in.");
}

// Makes the folder: true when made, or when it was there and may be; false when it was there and
// may not be. Any other failure stops the program with the reason.
bool makeFolder(const std::wstring& folder, bool mayExist) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        return mayExist;
    }
    // Windows Security's Controlled Folder Access refuses unknown programs a new file or folder
    // in Documents with this error, and says so only in a notification that may not be seen.
    const std::wstring folderProtection =
        error == ERROR_ACCESS_DENIED
            ? L"\r\nWindows' Controlled Folder Access may keep programs out of this folder: "
              L"allow framedemo.exe and lampdemo.exe in Windows Security, or set "
              L"KIV_RECORD_DIR to another folder."
            : L"";
    stop(L"The folder " + folder + L" cannot be made, so this session cannot be recorded.\r\n" +
         systemErrorLine(error) + folderProtection + nextStepsWhenNotRecorded());
}

// A new folder for this program start, named for the time it began; a second start within the
// same second gets " (2)", and so on, so that no session is written into another's folder.
std::wstring newSessionFolder() {
    const std::wstring documents = documentsFolder();
    if (documents.empty()) {
        stop(L"This user has no Documents folder to record the session into." +
             nextStepsWhenNotRecorded());
    }
    const std::wstring sessions = documents + L"\\Camera sessions";
    makeFolder(sessions, true);
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t name[32];
    std::swprintf(name, 32, L"%04u-%02u-%02u %02u-%02u-%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    for (unsigned attempt = 1;; ++attempt) {
        const std::wstring folder = sessions + L"\\" + name +
                                    (attempt == 1 ? L"" : L" (" + std::to_wstring(attempt) + L")");
        if (makeFolder(folder, false)) {
            return folder;
        }
    }
}

bool holdsARecording(const std::wstring& folder) {
    return GetFileAttributesW((folder + L"\\calls.log").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder the variable names, in whatever characters it has.
std::wstring givenRecordFolder() {
    return win32::wideEnvironmentSetting(L"KIV_RECORD_DIR");
}

}  // namespace

const std::wstring& recordFolder() {
    static const std::wstring folder = [] {
        const std::wstring given = givenRecordFolder();
        if (given.empty()) {
            return newSessionFolder();
        }
        makeFolder(given, true);
        if (!holdsARecording(given)) {
            return given;
        }
        for (unsigned session = 2;; ++session) {
            const std::wstring numbered = given + L"\\session-" + std::to_wstring(session);
            if (makeFolder(numbered, false)) {
                return numbered;
            }
        }
    }();
    return folder;
}

}  // namespace recorder
