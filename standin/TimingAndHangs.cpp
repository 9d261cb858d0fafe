#include "TimingAndHangs.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "StandInLog.h"
#include "StandInSettings.h"

namespace standin {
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

}  // namespace standin
