#include "TimingAndHangs.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "StandInLog.h"
#include "StandInSettings.h"

namespace standin {
namespace {

BOOL CALLBACK readTitleOfThisProcessWindow(HWND window, LPARAM) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) {
        // For a window of another thread of the process, a message sent to that thread: the
        // calling thread serves the messages sent to it while it waits for the answer.
        char title[256];
        GetWindowTextA(window, title, sizeof title);
    }
    return TRUE;
}

}  // namespace

void hangUntilTold(const char* eventSetting) {
    const std::string eventName = setting(eventSetting);
    if (eventName.empty()) {
        return;
    }
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, eventName.c_str());
    logLine(release != nullptr ? "CAM_DumpFrame hangs"
                               : "CAM_DumpFrame finds no event to wait for");
    if (release != nullptr) {
        WaitForSingleObject(release, INFINITE);
        CloseHandle(release);
    }
}

void waitAsSet(const char* millisecondsSetting) {
    if (const std::int32_t delay = numberSetting(millisecondsSetting, 0); delay > 0) {
        Sleep(static_cast<DWORD>(delay));
    }
}

void readWindowTitles(const char* function) {
    const std::int32_t milliseconds = numberSetting("KIV_READ_TITLES_MS", 0);
    if (milliseconds <= 0) {
        return;
    }
    logLine(std::string(function) + " reads window titles");
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    do {
        EnumWindows(readTitleOfThisProcessWindow, 0);
        Sleep(1);
    } while (GetTickCount64() < end);
}

void serveMessagesWhileWaiting(const char* function, const char* settingName) {
    const std::int32_t milliseconds = numberSetting(settingName, 0);
    if (milliseconds <= 0) {
        return;
    }
    // Written before the messages are served, so that the log shows what ran inside the call.
    logLine(std::string(function) + " begin");
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    std::optional<WPARAM> quit;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = message.wParam;
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
    if (quit) {
        PostQuitMessage(static_cast<int>(*quit));
    }
}

}  // namespace standin
