#include "RunGuard.h"

#include <windows.h>

#include "CrashesEndAtOnce.h"
#include "KitFolder.h"
#include "ProcessEnd.h"
#include "RunJob.h"
#include "RunnerReport.h"
#include "SystemFiles.h"
#include "Win32Files.h"
#include "Win32Text.h"

namespace test_kit {
namespace {

// The camera's library goes back once, from whichever thread comes first: the main one at the
// end of the run, or the session's end.
struct Keeping {
    // A test program that has just ended may still have the library mapped for a moment.
    win32::SystemFiles files{3000};
    Places places;
    CRITICAL_SECTION lock;
    bool active = false;
    bool done = false;
    Outcome back = {true, ""};
};
Keeping keeping;
CrashesEndAtOnce crashesEndAtOnce;

const Outcome& putTheLibraryBackOnce() {
    EnterCriticalSection(&keeping.lock);
    if (keeping.active && !keeping.done) {
        keeping.done = true;
        keeping.back = putTheCameraLibraryBack(keeping.files, keeping.places, Run::this_);
    }
    LeaveCriticalSection(&keeping.lock);
    return keeping.back;
}

BOOL WINAPI onConsoleEvent(DWORD) {
    stopTheRun();
    endTheJob();
    // The main thread puts the library back; the system waits for this handler that long.
    Sleep(5000);
    return TRUE;
}

// Set once the main thread has said how the run ended: the session's end waits for that, for a
// while, so that the report is whole and the runner ends with its own exit code, not the one
// the system gives a process it ends.
HANDLE runReported = nullptr;
volatile LONG reportedExitCode = 1;
constexpr DWORD kReportAfterSessionEndMs = 10000;

// The session ends now (not a query, nor one called off): the run stops, everything goes back,
// and once the run is reported the process ends with the run's exit code (not 0, as a process
// that the session ends would), before the session is gone.
void onSessionEnd(bool ending) {
    if (ending) {
        say("run-tests: the session is ending; the run stops here.\r\n");
        stopTheRun();
        putEverythingBackOnce();
        const bool reported =
            runReported != nullptr &&
            WaitForSingleObject(runReported, kReportAfterSessionEndMs) == WAIT_OBJECT_0;
        win32::endThisProcessNow(reported ? reportedExitCode : 1);
    }
}

// A console program that loads user32, as this one does, gets no console event for a logoff or
// a shutdown: a hidden top-level window on a thread of its own is told instead, and the library
// goes back before the session ends.
LRESULT CALLBACK sessionWatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            onSessionEnd(wParam != 0);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI watchTheSessionsEnd(void*) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = sessionWatchProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CameraTestKitSessionWatch";
    RegisterClassW(&windowClass);
    if (CreateWindowExW(0, windowClass.lpszClassName, L"run-tests", WS_POPUP, 0, 0, 0, 0, nullptr,
                        nullptr, windowClass.hInstance, nullptr) == nullptr) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

// What the mark says, so that a test program may tell that this runner is the one that set
// C:\KIV.dll up and still runs: its process id and the time the process was made.
std::string markText() {
    FILETIME created = {};
    FILETIME ignored = {};
    GetProcessTimes(GetCurrentProcess(), &created, &ignored, &ignored, &ignored);
    const unsigned long long creation =
        (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return "The test kit set C:\\KIV.dll up for its tests; it puts back what was there.\r\n"
           "run-tests process " +
           std::to_string(GetCurrentProcessId()) + " created " + std::to_string(creation) + "\r\n";
}

}  // namespace

Outcome keepTheCameraLibraryForTheRun() {
    InitializeCriticalSection(&keeping.lock);
    keeping.places.markText = markText();
    const Outcome kept = keepTheCameraLibrary(keeping.files, keeping.places);
    if (kept.ok) {
        EnterCriticalSection(&keeping.lock);
        keeping.active = true;
        LeaveCriticalSection(&keeping.lock);
    }
    return kept;
}

std::string listTheRunCopyForTheRun() {
    return listTheRunCopy(keeping.files, keeping.places) ? keeping.places.runCopy : std::string();
}

void giveTheSuitesATempOfTheirOwn() {
    wchar_t temp[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const std::wstring folder =
        std::wstring(temp) + L"camera-demos-tests-" + std::to_wstring(GetCurrentProcessId());
    if (!listTheRunFolder(keeping.files, keeping.places, RunFolder::suitesTemp,
                          win32::toUtf8(folder)) ||
        (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)) {
        return;
    }
    // The suites' programs inherit it: their libraries, call logs and recordings go there.
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
    SetEnvironmentVariableW(L"TMP", folder.c_str());
}

std::string makeCrashesEndAtOnce() {
    return crashesEndAtOnce.begin();
}

void guardTheRun() {
    runReported = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    HANDLE sessionWatch = CreateThread(nullptr, 0, watchTheSessionsEnd, nullptr, 0, nullptr);
    if (sessionWatch != nullptr) {
        CloseHandle(sessionWatch);
    }
}

const Outcome& putEverythingBackOnce() {
    endTheJob();
    const Outcome& back = putTheLibraryBackOnce();
    crashesEndAtOnce.putBack();
    return back;
}

void theRunIsReported(int exitCode) {
    InterlockedExchange(&reportedExitCode, exitCode);
    if (runReported != nullptr) {
        SetEvent(runReported);
    }
}

}  // namespace test_kit
