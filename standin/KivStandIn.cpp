// A stand-in for the camera library: the same five functions, with results, frame stream and a
// call log set by environment variables, so that tests and demos run without a camera.
// Each setting, what it imitates and its default, is in docs/standin.md.
//
// The settings are grouped by what they imitate, each group in a file of its own:
// ResultsAndFrames, TimingAndHangs, BufferDamage, CrashesAndThreads, WindowAndSystem (with
// ControlText, the controls' measure), SerialMode and Replay; StandInLog writes the call log. This
// file has the five functions, which call on them.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "BufferDamage.h"
#include "CallLog.h"
#include "CameraFunctions.h"
#include "ControlText.h"
#include "CrashesAndThreads.h"
#include "Replay.h"
#include "ResultsAndFrames.h"
#include "SerialMode.h"
#include "StandInLog.h"
#include "StandInSettings.h"
#include "TimingAndHangs.h"
#include "WindowAndSystem.h"
#include "Win32Environment.h"

using camera::kDumpBufferSize;
using namespace standin;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && setting("KIV_LOG_LOAD_ERROR_MODE") == "1") {
        char text[64];
        std::snprintf(text, sizeof text, "load error-mode=0x%04lX",
                      static_cast<unsigned long>(GetThreadErrorMode()));
        logLine(text);
    }
    if (reason == DLL_PROCESS_DETACH && setting("KIV_LOG_DETACH") == "1") {
        logLine("detach");
    }
    return TRUE;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Init(const char* portName) {
    std::string call = std::string("CAM_Init port=") +
                       call_log::hexBytesThroughNul(portName, call_log::kLongestLoggedPortName) +
                       " window=" + windowState();
    readWindowTitles("CAM_Init");
    serveMessagesWhileWaiting("CAM_Init");
    crashIfAsked("CAM_Init");
    if (const std::int32_t after = numberSetting("KIV_THREAD_FAULT_MS", 0); after > 0) {
        CreateThread(nullptr, 0, faultLater, reinterpret_cast<void*>(static_cast<UINT_PTR>(after)),
                     0, nullptr);
    }
    if (const std::int32_t after = numberSetting("KIV_THREAD_MEMCPY_FAULT_MS", 0); after > 0) {
        startAThreadThatOverrunsLater(static_cast<DWORD>(after));
    }
    if (const std::int32_t after = numberSetting("KIV_SWITCH_SCHEME_MS", 0); after > 0) {
        CreateThread(nullptr, 0, switchSchemeLater,
                     reinterpret_cast<void*>(static_cast<UINT_PTR>(after)), 0, nullptr);
    }
    showBoxIfAsked();
    std::int32_t result = resultOf("CAM_Init", "KIV_INIT_RESULT");
    if (serialMode()) {
        const bool opened = openSerialPort(portName);
        call += opened ? " serial=opened" : " serial=failed";
        result = opened ? 1 : 0;
    }
    logCall(call, result);
    return result;
}

#ifndef STANDIN_WITHOUT_CLOSE_PORT
__declspec(dllexport) std::int32_t __stdcall CAM_ClosePort() {
    // The window is being destroyed, but its controls still show their last texts.
    if (setting("KIV_MEASURE_CONTROLS") == "1") {
        for (const std::string& line : control_text::measure()) {
            logLine(line);
        }
    }
    logShutdownReasonIfAsked("CAM_ClosePort");
    readWindowTitles("CAM_ClosePort");
    serveMessagesWhileWaiting("CAM_ClosePort", "KIV_CLOSE_SERVES_MESSAGES_MS");
    stopAReadingThreadThatFaultsIfAsked();
    crashIfAsked("CAM_ClosePort");
    std::string call = "CAM_ClosePort";
    if (serialMode() && serialPort() != INVALID_HANDLE_VALUE) {
        CloseHandle(serialPort());
        serialPort() = INVALID_HANDLE_VALUE;
        call += " serial=closed";
    }
    const std::int32_t result = resultOf("CAM_ClosePort", "KIV_CLOSEPORT_RESULT");
    logCall(call, result);
    return result;
}
#endif

__declspec(dllexport) std::int32_t __stdcall CAM_TrackLight(std::uint32_t lightCommand) {
    const std::uint8_t command = static_cast<std::uint8_t>(lightCommand & 0xFF);
    logScreenColourAt();
    logShutdownReasonIfAsked("CAM_TrackLight");
    readWindowTitles("CAM_TrackLight");
    serveMessagesWhileWaiting("CAM_TrackLight");
    waitAsSet("KIV_LIGHT_DELAY_MS");
    crashIfAsked("CAM_TrackLight");
    std::int32_t result = resultOf("CAM_TrackLight", "KIV_TRACKLIGHT_RESULT");
    if (serialMode()) {
        result = writeLightCommand(command) ? 1 : 0;
    }
    // The upper 24 bits are undefined; the programs pass them as zero. Any others are logged, so
    // that a caller that passes the word on (the recording library) can be seen to pass it whole.
    std::string call = "CAM_TrackLight light=" + std::to_string(command);
    if ((lightCommand & 0xFFFFFF00U) != 0) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%08X", static_cast<unsigned>(lightCommand));
        call += std::string(" word=") + word;
    }
    logCall(call, result);
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Ping() {
    readWindowTitles("CAM_Ping");
    crashIfAsked("CAM_Ping");
    const std::int32_t result = resultOf("CAM_Ping", "KIV_PING_RESULT");
    logCall("CAM_Ping", result);
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_DumpFrame(std::uint8_t* buffer) {
    const bool zeroOnEntry = call_log::allZero(buffer, kDumpBufferSize);
    std::int32_t result = 1;
    if (replaying()) {
        const std::optional<RecordedCall> call = replayCall("CAM_DumpFrame", buffer);
        result = call ? call->result : 0;
        if (call && !call->noDump.empty()) {
            result = replayFailure("CAM_DumpFrame", call->noDump);
        } else if (call && !call->dump.empty() && !copyRecordedDump(call->dump, buffer)) {
            result = replayFailure("CAM_DumpFrame",
                                   L"The recorded dump " + call->dump + L" cannot be read whole.");
        }
    } else {
        readWindowTitles("CAM_DumpFrame");
        serveMessagesWhileWaiting("CAM_DumpFrame");
        serveMessagesUntilTold("CAM_DumpFrame", "KIV_DUMP_SERVES_MESSAGES_UNTIL");
        hangUntilTold("KIV_HANG_UNTIL");
        waitAsSet("KIV_DUMP_DELAY_MS");
        result = numberSetting("KIV_DUMPFRAME_RESULT", 1);
        const std::int32_t readLength = numberSetting("KIV_READ_LENGTH", 0);
        if (const std::wstring file = win32::wideEnvironmentSetting(L"KIV_READ_FILE");
            !file.empty()) {
            result = readFileInto(file, buffer, readLength > 0 ? readLength : 65536) ? 1 : 0;
        } else if (readLength > 0 &&
                   !wholeLengthWritable(buffer, static_cast<std::size_t>(readLength))) {
            result = 0;
        } else if (serialMode()) {
            result = readFrame(buffer) ? 1 : 0;
        } else {
            fillFrame(buffer);
        }
        if (setting("KIV_DUMP_PROBE") == "1") {
            probePastTheEnd(buffer);
        }
        if (setting("KIV_DUMP_ALIGNED") == "1") {
            clearWithAlignedStore(buffer);
        }
        if (setting("KIV_DESTROY_WINDOW") == "1") {
            destroyProgramWindow();
        }
        writePastTheEnd(buffer, numberSetting("KIV_DUMP_OVERRUN", 0));
        writeJustBefore(buffer, numberSetting("KIV_DUMP_UNDERRUN", 0));
        writePastTheEndTailFirst(buffer, numberSetting("KIV_DUMP_TAIL_FIRST", 0));
        crashIfAsked("CAM_DumpFrame", buffer);
    }
    logCall(std::string("CAM_DumpFrame zero=") + (zeroOnEntry ? "1" : "0"), result);
    return result;
}

}  // extern "C"
