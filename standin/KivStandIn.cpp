// A stand-in for the camera library: the same five functions, with results, frame stream and a
// call log set by environment variables, so that tests and demos run without a camera.
//
//   KIV_INIT_RESULT, KIV_CLOSEPORT_RESULT, KIV_TRACKLIGHT_RESULT, KIV_PING_RESULT,
//   KIV_DUMPFRAME_RESULT   the int32 each function returns (default 1)
//   KIV_FRAME              "builtin" (default): the built-in test picture from index 1;
//                          "none": the buffer is left untouched;
//                          "file:PATH": the file's bytes copied from index 0 (40001 at most);
//                          or a list of these separated by "|": the first for the first dump,
//                          the next for the next, the last for all that follow
//   KIV_DUMP_DELAY_MS      a wait inside CAM_DumpFrame, like a serial transfer (default 0)
//   KIV_LIGHT_DELAY_MS     a wait inside CAM_TrackLight, as a slow serial command's (default 0)
//   KIV_HANG_UNTIL         NAME: CAM_DumpFrame logs "CAM_DumpFrame hangs" and waits until the
//                          event of that name is set, as a library whose call never returns
//                          does, then goes on; the event must exist (the test makes it)
//   KIV_HANG_THEN_WAIT_FOR_QUEUE "1": with KIV_HANG_UNTIL, the released call returns only once
//                          input or a message has arrived in the calling thread's queue (ten
//                          seconds at the most), without taking it
//   KIV_DUMP_OVERRUN       N: CAM_DumpFrame then writes N bytes past the end of the buffer, as a
//                          library built for a larger buffer would (default 0)
//   KIV_SERVE_MESSAGES_MS  N: CAM_Init, CAM_TrackLight and CAM_DumpFrame serve the calling thread's
//                          window messages for N ms, as a library built on a window-based serial
//                          control does while it waits for the port; each such call then also
//                          logs a "begin" line before it serves them (default 0)
//   KIV_DUMP_SERVES_MESSAGES_UNTIL NAME: CAM_DumpFrame serves the calling thread's window
//                          messages, as KIV_SERVE_MESSAGES_MS has it do, until the event of that
//                          name is set (the test makes it), and logs the same "begin" line
//   KIV_CLOSE_SERVES_MESSAGES_MS N: CAM_ClosePort serves the calling thread's window messages
//                          for N ms, as KIV_SERVE_MESSAGES_MS has the other calls do, and logs
//                          a "begin" line before (default 0)
//   KIV_READ_TITLES_MS     N: every call, CAM_ClosePort included, reads the title of every
//                          top-level window of its process (EnumWindows, GetWindowText on each),
//                          as libraries that look for their host window do, again and again for
//                          N ms, at least once; it logs "FUNCTION reads window titles" before
//   KIV_MEASURE_CONTROLS   "1": CAM_ClosePort first logs, for each control of the program's
//                          window, how its text fits and whether its font has the glyphs
//   KIV_DUMP_UNDERRUN      N: CAM_DumpFrame also writes the N bytes just before the buffer
//   KIV_DUMP_TAIL_FIRST    N: CAM_DumpFrame writes the N bytes past the end of the buffer from
//                          the farthest back to the end, as a memset writes its tail first
//   KIV_DUMP_PROBE         "1": CAM_DumpFrame first probes the 4096 bytes past the end of the
//                          buffer with IsBadWritePtr, as a library that handles its own faults
//                          does, and goes on
//   KIV_READ_LENGTH        N: CAM_DumpFrame reads the port into the buffer with a length of its
//                          own, N bytes, as a library written against a heap buffer does; like
//                          ReadFile on Windows, the read first checks that all N bytes can be
//                          written, and the dump fails (returns 0, the buffer untouched) if not
//   KIV_READ_FILE          PATH: CAM_DumpFrame reads the file into the buffer with one real
//                          ReadFile of KIV_READ_LENGTH bytes (default 65536), and logs how many
//                          it read and the error; the dump fails (returns 0) when the read does
//   KIV_DUMP_ALIGNED       "1": CAM_DumpFrame clears the buffer's first 16 bytes with an aligned
//                          SSE store (movdqa), which faults on a buffer not on a 16-byte boundary
//   KIV_CRASH              a crash inside a call: "access-violation" (a write to address 0x10),
//                          "write-before-buffer" (CAM_DumpFrame: 4096 bytes before the buffer),
//                          "divide-by-zero", "raise" (RaiseException 0xE0001234),
//                          "stack-overflow", "throw" (a C++ exception that nothing in the
//                          library catches), "abort" (the C runtime's abort()), "end-thread"
//                          (it ends the calling thread, TerminateThread), "exit-process" (it ends
//                          the process with ExitProcess(7), as a library that gives up may) or
//                          "holding-the-heap"
//                          (an access violation while it holds the lock of the process heap, as
//                          a library's overrun that ends inside the heap does); in the function
//                          KIV_CRASH_IN names (default CAM_DumpFrame)
//   KIV_CRASH_AGAIN_MS     N: with KIV_CRASH, a thread of the library's own faults N ms after the
//                          crash, while the program reports it
//   KIV_THREAD_FAULT_MS    N: N ms after CAM_Init, a thread of the library's own (as a serial
//                          library's reading thread) faults, writing address 0x20; each such
//                          thread logs "thread fault" just before
//   KIV_THREAD_MEMCPY_FAULT_MS N: N ms after CAM_Init, a thread of the library's own copies a
//                          block through the C runtime's memcpy onto memory that cannot be
//                          written, as a reading thread's overrun does: the fault is inside
//                          msvcrt.dll, not in the library's code; it logs "thread copy" before
//   KIV_THREAD_MEMCPY_FAULT_THROUGH how that thread is started: by CreateThread (by default),
//                          "beginthreadex" (the C runtime's _beginthreadex, whose thread starts
//                          in msvcrt.dll), "work-item" (a callback of the system's thread pool,
//                          QueueUserWorkItem), or a path: the library loads the DLL there, and its
//                          export startFaultingThread starts the thread, which is then that DLL's
//   KIV_CLOSE_THREAD_FAULT "1": CAM_ClosePort stops a reading thread of the library's own,
//                          which faults as it stops (logging "thread fault"); the call returns
//                          once the program's report of it is up (ten seconds at the most)
//   KIV_DESTROY_WINDOW     "1": CAM_DumpFrame destroys the program's window inside the call
//   KIV_SWITCH_SCHEME_MS   N: N ms after CAM_Init, a thread of the library's own switches the
//                          colour scheme to a high-contrast one (button face, the window's
//                          colour, middle grey; the application workspace black), as a user
//                          would while the program runs. Under Wine the switch reaches this
//                          process at once and the others only once they start; it logs
//                          "scheme switched" once the switch is made; the test puts the
//                          scheme back
//   KIV_READ_SCREEN_AT     X,Y: CAM_TrackLight first logs the colour the screen shows at that
//                          point of the program's window, in client pixels
//                          ("screen at=X,Y colour=RRGGBB", or "colour=unreadable"): what the
//                          program's last repaint put there
//   KIV_LOG_SHUTDOWN_REASON "1": CAM_TrackLight and CAM_ClosePort first log the reason the
//                          program's window gives the session to wait ("shutdown reason in
//                          FUNCTION: TEXT", or "(none)"), which Windows tells only the window's
//                          own thread
//   KIV_SHOW_BOX           TEXT: CAM_Init shows a message box of the library's own with that
//                          text, titled "Camera library", as some libraries do
//   KIV_LOG_LOAD_ERROR_MODE "1": the library's start-up code logs the loading thread's error mode
//                          ("load error-mode=0x8001"): whether the system's own error boxes
//                          were off while the program loaded the library
//   KIV_LOG_DETACH         "1": the library's detach code logs "detach" when the library is
//                          unloaded or the process ends by ExitProcess (a TerminateProcess
//                          runs no detach code)
//   KIV_LOG                a file that gets one line per call, appended
//   KIV_SERIAL             "1": talk to a real port. CAM_Init opens the port it is given
//                          (115200 baud, 8N1), CAM_TrackLight writes its command byte there,
//                          CAM_DumpFrame reads a frame from it into the buffer from index 1 up
//                          to the frame end (40000 bytes at most) and returns 1 only when it
//                          met the frame end, CAM_ClosePort closes the port
//   KIV_SERIAL_TIMEOUT_MS  in serial mode, how long CAM_DumpFrame waits for the next bytes
//                          before it gives up (default 10000)
//   KIV_REPLAY             a recording's folder (calls.log and its dumps), in any characters:
//                          each function returns its recorded results in order, and each
//                          CAM_DumpFrame leaves the next recorded buffer, all 40001 bytes; the
//                          result and frame settings above are then not used. A recording that
//                          cannot be read, a dump that is not there whole, or a call past the
//                          recorded ones is said in a box titled "Camera library replay", and
//                          the call returns 0; a session that ended inside a call (the recorded
//                          library crashed there) crashes at that call, and one whose recorded
//                          library crashed on a thread of its own has a thread of the replay's
//                          raise the same exception after the same call
//   KIV_REPLAY_TIMING      "1": with KIV_REPLAY, each call takes as long as it took when recorded
//   KIV_COUNT_OBJECTS      N: every N-th log line (1: every line) also counts the calling
//                          program's live GDI objects, windows and kernel handles, for leak
//                          tests; counting takes a good part of a second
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
