// recording.exe on|off: turns recording on or off, as record-on.cmd and record-off.cmd (which
// call it) promise; what it does is in RecordingSwitch.h. This part is the system's: the files
// of C:\, the rights to change them, and the administrator's window where they are missing.
//
// Changing files in C:\ needs administrator rights on most PCs. Without them it changes nothing
// and asks for them (the system's UAC prompt): the window that gets them runs a copy of this
// program and of the recording library from a new folder under %TEMP%, since it does not see the
// user's mapped drives, and says what it did there.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "RecordingSwitch.h"
#include "SystemFiles.h"
#include "Win32Files.h"
#include "Win32Modules.h"
#include "Win32Text.h"

namespace {

using recording_switch::Action;

using win32::fromUtf8;

using win32::toUtf8;

// The lines end in CR LF already.
void say(const std::string& text) {
    win32::writeToStandardOutput(text);
}

constexpr char kMarker[] = RECORDER_MARKER;

std::wstring folderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// A new folder under %TEMP% holding this program and the recording library; "" when it could not
// be made whole.
std::wstring copyToLocalFolder(const std::wstring& recorder) {
    std::vector<wchar_t> temp(MAX_PATH + 1);
    const DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
    if (length == 0 || length > temp.size()) {
        return {};
    }
    const std::wstring base = std::wstring(temp.data(), length) + L"camera-demos-recording-";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring folder = base + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(GetTickCount() + attempt);
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return {};
        }
        if (CopyFileW(win32::pathOfThisProgram().c_str(), (folder + L"\\recording.exe").c_str(),
                      TRUE) &&
            CopyFileW(recorder.c_str(), (folder + L"\\KIV_recorder.dll").c_str(), TRUE)) {
            return folder;
        }
        return {};
    }
    return {};
}

// Removes the copies that the administrator's window ran from, and their folder.
void removeLocalCopy(const std::wstring& folder) {
    DeleteFileW((folder + L"\\recording.exe").c_str());
    DeleteFileW((folder + L"\\KIV_recorder.dll").c_str());
    RemoveDirectoryW(folder.c_str());
}

int askForRights(Action action, const std::wstring& recorder) {
    const std::string wrapper = recording_switch::wrapperOf(action);
    say("Changing files in C:\\ needs administrator rights. Asking for them...\r\n");
    const std::wstring local = copyToLocalFolder(recorder);
    if (local.empty()) {
        say("This package could not be copied to a folder of this computer's own (%TEMP%), from\r\n"
            "where the administrator's window could run it. Copy the package's folder to your\r\n"
            "Desktop, then run " +
            wrapper + " from there. Nothing was changed.\r\n");
        return 1;
    }
    const std::wstring program = local + L"\\recording.exe";
    const std::wstring arguments = action == Action::on ? L"on --elevated" : L"off --elevated";
    SHELLEXECUTEINFOW elevate = {};
    elevate.cbSize = sizeof elevate;
    // The copy keeps the zip's mark of a download from the internet, which would stop the start
    // at a security prompt that the hidden UI cannot show; the program is the package's own.
    // The copies are removed once the administrator's window has ended.
    elevate.fMask =
        SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS | SEE_MASK_NOCLOSEPROCESS;
    elevate.lpVerb = L"runas";
    elevate.lpFile = program.c_str();
    elevate.lpParameters = arguments.c_str();
    elevate.lpDirectory = local.c_str();
    elevate.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&elevate)) {
        const DWORD error = GetLastError();
        removeLocalCopy(local);
        say(std::string(error == ERROR_CANCELLED ? "They were not given."
                                                 : "They could not be asked for here.") +
            " Only an administrator of this PC can change C:\\KIV.dll: ask one\r\nto run " +
            wrapper +
            " (right-click it and choose \"Run as administrator\"). Nothing was "
            "changed.\r\n");
        return 1;
    }
    say("The window that has them does the rest and says what it did. Nothing was changed "
        "here.\r\n");
    // The administrator's window's exit code is the run's: the scripts and the user's own tools
    // tell from it whether recording was switched.
    DWORD exitCode = 1;
    if (elevate.hProcess != nullptr) {
        WaitForSingleObject(elevate.hProcess, INFINITE);
        if (!GetExitCodeProcess(elevate.hProcess, &exitCode)) {
            exitCode = 1;
        }
        CloseHandle(elevate.hProcess);
        removeLocalCopy(local);
    }
    return static_cast<int>(exitCode);
}

// The administrator's window closes when its program ends: its words stay until a key.
void waitForAKey() {
    say("Press Enter to close this window.\r\n");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char key[16];
    DWORD read = 0;
    ReadFile(input, key, sizeof key, &read, nullptr);
}

int run(const std::vector<std::wstring>& arguments) {
    if (arguments.empty() || (arguments[0] != L"on" && arguments[0] != L"off") ||
        arguments.size() > 2 || (arguments.size() == 2 && arguments[1] != L"--elevated")) {
        say("Run record-on.cmd or record-off.cmd; this program is the part they share.\r\n");
        return 2;
    }
    const Action action = arguments[0] == L"on" ? Action::on : Action::off;
    const bool elevated = arguments.size() == 2;
    const std::wstring recorder = folderOf(win32::pathOfThisProgram()) + L"\\KIV_recorder.dll";
    int status = 1;
    if (GetFileAttributesW(recorder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        say("KIV_recorder.dll is not beside this program. Run " +
            recording_switch::wrapperOf(action) +
            " from the folder of the\r\nunpacked package. Nothing was changed.\r\n");
    } else if (!win32::mayCreateFilesWith(L"C:\\KIV-record-rights-")) {
        if (elevated) {
            say("Even with administrator rights no file can be created in C:\\ here. Ask the "
                "PC's\r\nadministrator to run " +
                recording_switch::wrapperOf(action) + ". Nothing was changed.\r\n");
        } else {
            status = askForRights(action, recorder);
        }
    } else {
        win32::SystemFiles files;
        recording_switch::Places places;
        places.recorder = toUtf8(recorder);
        places.recorderMarker = kMarker;
        const recording_switch::Outcome outcome =
            recording_switch::switchRecording(action, files, places);
        say(outcome.message);
        status = outcome.exitCode;
    }
    if (elevated) {
        waitForAKey();
    }
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    return run(std::vector<std::wstring>(argv + 1, argv + argc));
}
