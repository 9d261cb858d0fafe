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

// Serves the thread's messages until the tick count `end`, or with an event, until it is set:
// everything the thread gets is dispatched, each pass through the queue whole before the wait is
// looked at again, and a quit it takes is posted again when it ends.
void serveMessagesUntil(const char* function, ULONGLONG end, HANDLE release) {
    // Written before the messages are served, so that the log shows what ran inside the call.
    logLine(std::string(function) + " begin");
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
        if (release != nullptr) {
            if (MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, QS_ALLINPUT) ==
                WAIT_OBJECT_0) {
                break;
            }
            continue;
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
    if (setting("KIV_HANG_THEN_WAIT_FOR_QUEUE") == "1") {
        // What the test did while the call hung (input, a posted or a sent message) reaches the
        // thread's queue a little later on Windows, through the system's input thread: the call
        // returns once it is there, so that it came during the call. Nothing is taken from the
        // queue; a wait of ten seconds that sees nothing says so.
        constexpr UINT kArrivals = QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE;
        const ULONGLONG end = GetTickCount64() + 10000;
        while (HIWORD(GetQueueStatus(kArrivals)) == 0 && GetTickCount64() < end) {
            Sleep(10);
        }
        if (HIWORD(GetQueueStatus(kArrivals)) == 0) {
            logLine("CAM_DumpFrame saw nothing arrive in its thread's queue");
        }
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
    serveMessagesUntil(function, GetTickCount64() + static_cast<ULONGLONG>(milliseconds), nullptr);
}

void serveMessagesUntilTold(const char* function, const char* eventSetting) {
    const std::string eventName = setting(eventSetting);
    if (eventName.empty()) {
        return;
    }
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, eventName.c_str());
    if (release == nullptr) {
        logLine(std::string(function) + " finds no event to wait for");
        return;
    }
    serveMessagesUntil(function, 0, release);
    CloseHandle(release);
}

}  // namespace standin
