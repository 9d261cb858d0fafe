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
//   KIV_DUMP_OVERRUN       N: CAM_DumpFrame then writes N bytes past the end of the buffer, as a
//                          library built for a larger buffer would (default 0)
//   KIV_SERVE_MESSAGES_MS  N: CAM_Init, CAM_TrackLight and CAM_DumpFrame serve the calling thread's
//                          window messages for N ms, as a library built on a window-based serial
//                          control does while it waits for the port; each such call then also
//                          logs a "begin" line before it serves them (default 0)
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
//   KIV_DESTROY_WINDOW     "1": CAM_DumpFrame destroys the program's window inside the call
//   KIV_SWITCH_SCHEME_MS   N: N ms after CAM_Init, a thread of the library's own switches the
//                          colour scheme to a high-contrast one (button face, the window's
//                          colour, middle grey; the application workspace black), as a user
//                          would while the program runs. Under Wine the switch reaches this
//                          process at once and the others only once they start; the test puts
//                          the scheme back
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
#include <windows.h>

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallLog.h"
#include "Win32Environment.h"
#include "RecordedSession.h"
#include "CameraFunctions.h"
#include "ControlText.h"
#include "FrameEndScanner.h"
#include "CameraLine.h"
#include "TestPicture.h"

namespace {

using camera::kDumpBufferSize;

// The settings are the environment's variables (see the table above).
constexpr auto setting = win32::environmentSetting;

// A missing or unreadable number falls back to the default, so a typo shows as default
// behaviour in the call log rather than as a crash inside the caller.
std::int32_t numberSetting(const char* name, std::int32_t fallback) {
    const std::string text = setting(name);
    if (text.empty()) {
        return fallback;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
        return fallback;
    }
    return static_cast<std::int32_t>(value);
}

BOOL CALLBACK countChildWindow(HWND, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK countWindowOfThisProcess(HWND window, LPARAM count) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) {
        ++*reinterpret_cast<int*>(count);
        EnumChildWindows(window, countChildWindow, count);
    }
    return TRUE;
}

// The calling program's live objects. The system's own counters are not available everywhere
// (under Wine they read 0), so they are counted from inside the process: a GDI handle's low
// word indexes the process's handle table and is accepted alone, and kernel handles are small
// multiples of four handed out lowest first.
std::string objectCounts() {
    int gdiObjects = 0;
    for (UINT_PTR index = 1; index <= 0xFFFF; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) {
            ++gdiObjects;
        }
    }
    int windows = 0;
    EnumWindows(countWindowOfThisProcess, reinterpret_cast<LPARAM>(&windows));
    int handles = 0;
    for (UINT_PTR value = 4; value <= 0x4000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++handles;
        }
    }
    return " gdi=" + std::to_string(gdiObjects) + " windows=" + std::to_string(windows) +
           " handles=" + std::to_string(handles);
}

void logCall(const std::string& call, std::int32_t result) {
    const std::wstring path = win32::wideEnvironmentSetting(L"KIV_LOG");
    if (path.empty()) {
        return;
    }
    static std::int32_t callsSoFar = 0;
    const std::int32_t countEvery = numberSetting("KIV_COUNT_OBJECTS", 0);
    const bool count = countEvery > 0 && callsSoFar++ % countEvery == 0;
    const std::string counts = count ? objectCounts() : "";
    call_log::appendLine(path, call + " -> " + std::to_string(result) + counts);
}

// A line of the call log that reports no result, when there is a log.
void logLine(const std::string& text) {
    const std::wstring path = win32::wideEnvironmentSetting(L"KIV_LOG");
    if (!path.empty()) {
        call_log::appendLine(path, text);
    }
}

// A call that does not return, and serves nothing, until the test says so.
void hangUntilTold(const std::string& eventName) {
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

// A library that looks for its host window in each call, by the titles of its process's windows.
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

// A nested message loop of the kind a library built on a window-based serial control runs while
// it waits: everything the thread gets is dispatched, and a quit it takes is posted again when
// it ends, as a well-behaved nested loop does.
void serveMessagesWhileWaiting(const char* function,
                               const char* settingName = "KIV_SERVE_MESSAGES_MS") {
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

BOOL CALLBACK findVisibleWindowOfThisProcess(HWND window, LPARAM found) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId() && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// The calling program's visible top-level window; null before it shows.
HWND visibleProgramWindow() {
    HWND window = nullptr;
    EnumWindows(findVisibleWindowOfThisProcess, reinterpret_cast<LPARAM>(&window));
    return window;
}

// A library that takes the program's window down inside its own call, as one that "cleans up"
// on an error might.
void destroyProgramWindow() {
    if (HWND window = visibleProgramWindow()) {
        logLine("CAM_DumpFrame destroys the window");
        DestroyWindow(window);
    }
}

// Lets the log show whether the port was opened before the program's window appeared.
const char* windowState() {
    return visibleProgramWindow() != nullptr ? "visible" : "hidden";
}

void copyFileInto(const std::string& path, std::uint8_t* buffer) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD read = 0;
    ReadFile(file, buffer, kDumpBufferSize, &read, nullptr);
    CloseHandle(file);
}

// The entry of a "|"-separated list for the given call, counted from 0; the last entry repeats.
std::string listEntry(const std::string& list, unsigned call) {
    std::size_t start = 0;
    for (unsigned i = 0; i < call; ++i) {
        const std::size_t bar = list.find('|', start);
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return list.substr(start, list.find('|', start) - start);
}

void fillFrame(std::uint8_t* buffer) {
    // Counts this process's dumps, so that one run can be given a different frame each time.
    static unsigned dumpsSoFar = 0;
    const std::string frame = listEntry(setting("KIV_FRAME"), dumpsSoFar++);
    if (frame == "none") {
        return;
    }
    if (frame.rfind("file:", 0) == 0) {
        copyFileInto(frame.substr(5), buffer);
        return;
    }
    const std::vector<std::uint8_t> picture = test_picture::stream();
    std::copy(picture.begin(), picture.end(), buffer + 1);
}

bool serialMode() {
    return setting("KIV_SERIAL") == "1";
}

// The port of serial mode, open from CAM_Init to CAM_ClosePort.
HANDLE& serialPort() {
    static HANDLE port = INVALID_HANDLE_VALUE;
    return port;
}

bool openSerialPort(const char* portName) {
    serialPort() = openCameraLine(portName, static_cast<DWORD>(std::max<std::int32_t>(
                                                1, numberSetting("KIV_SERIAL_TIMEOUT_MS", 10000))));
    return serialPort() != INVALID_HANDLE_VALUE;
}

bool writeLightCommand(std::uint8_t command) {
    DWORD written = 0;
    return serialPort() != INVALID_HANDLE_VALUE &&
           WriteFile(serialPort(), &command, 1, &written, nullptr) && written == 1;
}

// Reads the frame into the buffer from index 1 until its frame end; bytes that come after the
// frame end in the same read are dropped. False when the port fell silent first or the buffer
// was full.
bool readFrame(std::uint8_t* buffer) {
    if (serialPort() == INVALID_HANDLE_VALUE) {
        return false;
    }
    FrameEndScanner scanner;
    std::size_t next = 1;
    std::uint8_t chunk[4096];
    while (next < kDumpBufferSize) {
        DWORD read = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(sizeof chunk, kDumpBufferSize - next));
        if (!ReadFile(serialPort(), chunk, wanted, &read, nullptr) || read == 0) {
            return false;
        }
        for (DWORD i = 0; i < read; ++i) {
            buffer[next++] = chunk[i];
            if (scanner.isFrameEnd(chunk[i])) {
                return true;
            }
        }
    }
    return false;
}

// A library knows the caller's buffer only as an address: the bytes past its end are reached
// through that address alone, as a faulty library would reach them.
void writePastTheEnd(std::uint8_t* buffer, std::int32_t count) {
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(buffer) + kDumpBufferSize;
    for (std::int32_t i = 0; i < count; ++i) {
        *reinterpret_cast<volatile std::uint8_t*>(end + static_cast<std::uintptr_t>(i)) = 0x5A;
    }
}

void writePastTheEndTailFirst(std::uint8_t* buffer, std::int32_t count) {
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(buffer) + kDumpBufferSize;
    for (std::int32_t i = count; i > 0; --i) {
        *reinterpret_cast<volatile std::uint8_t*>(end + static_cast<std::uintptr_t>(i - 1)) = 0x5A;
    }
}

void writeJustBefore(std::uint8_t* buffer, std::int32_t count) {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer);
    for (std::int32_t i = 1; i <= count; ++i) {
        *reinterpret_cast<volatile std::uint8_t*>(start - static_cast<std::uintptr_t>(i)) = 0x5A;
    }
}

// A library that checks for itself whether it may write further, and handles its own fault.
void probePastTheEnd(std::uint8_t* buffer) {
    IsBadWritePtr(buffer + kDumpBufferSize, 4096);
}

// A real ReadFile of a length of the library's own straight into the buffer, as a library
// written against a heap buffer reads its port. Windows checks that the whole length can be
// written before it reads, and fails the read (ERROR_NOACCESS) with the buffer untouched if not.
bool readFileInto(const std::wstring& path, std::uint8_t* buffer, std::int32_t length) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        logLine("CAM_DumpFrame cannot open its file: error " + std::to_string(GetLastError()));
        return false;
    }
    DWORD read = 0;
    const bool whole = ReadFile(file, buffer, static_cast<DWORD>(length), &read, nullptr) != 0;
    const DWORD error = whole ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    logLine("CAM_DumpFrame read " + std::to_string(read) + " bytes: error " +
            std::to_string(error));
    return whole;
}

// What Windows' I/O manager does before a read: every page of the length asked for must be
// writable, however few bytes then arrive. (Wine's read touches only the bytes it gets.)
bool wholeLengthWritable(const std::uint8_t* buffer, std::size_t length) {
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    std::uintptr_t at = start;
    while (at < start + length) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 ||
            region.State != MEM_COMMIT ||
            (region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                               PAGE_EXECUTE_WRITECOPY)) == 0 ||
            (region.Protect & PAGE_GUARD) != 0) {
            return false;
        }
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

void clearWithAlignedStore(std::uint8_t* buffer) {
    _mm_store_si128(reinterpret_cast<__m128i*>(buffer), _mm_setzero_si128());
}

// Recurses until the stack runs out, long before the depth could wrap round. The volatile array
// keeps each frame large and alive, and the call through a volatile pointer keeps the compiler
// from turning the recursion into a loop.
unsigned recurseUntilTheStackRunsOut(unsigned depth);
unsigned (*volatile recurse)(unsigned) = recurseUntilTheStackRunsOut;

unsigned recurseUntilTheStackRunsOut(unsigned depth) {
    if (depth == UINT_MAX) {
        return 0;
    }
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + static_cast<unsigned>(frame[0]);
}

DWORD WINAPI faultLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    logLine("thread fault");
    volatile std::uintptr_t nowhere = 0x20;
    *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 2;
    return 0;
}

// The C runtime's own copy, called through a pointer: the compiler may not inline it or copy the
// bytes itself, so the fault is in msvcrt.dll's code.
void* (*volatile runtimeCopy)(void*, const void*, std::size_t) = std::memcpy;

DWORD WINAPI overrunThroughTheRuntimeLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    logLine("thread copy");
    // Past a committed page, into one reserved and never committed.
    auto* region =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (region == nullptr || VirtualAlloc(region, 4096, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return 1;
    }
    static const std::uint8_t source[8192] = {1};
    runtimeCopy(region, source, sizeof source);
    return 0;
}

DWORD WINAPI switchSchemeLater(void* milliseconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(milliseconds)));
    const int elements[2] = {COLOR_BTNFACE, COLOR_APPWORKSPACE};
    const COLORREF colours[2] = {RGB(128, 128, 128), RGB(0, 0, 0)};
    SetSysColors(2, elements, colours);
    return 0;
}

// The crash KIV_CRASH asks for, when this is the function it names.
void crashIfAsked(const char* function, std::uint8_t* buffer = nullptr) {
    const std::string kind = setting("KIV_CRASH");
    const std::string in = setting("KIV_CRASH_IN");
    if (kind.empty() || (in.empty() ? "CAM_DumpFrame" : in) != function) {
        return;
    }
    if (const std::int32_t again = numberSetting("KIV_CRASH_AGAIN_MS", 0); again > 0) {
        CreateThread(nullptr, 0, faultLater, reinterpret_cast<void*>(static_cast<UINT_PTR>(again)),
                     0, nullptr);
    }
    if (kind == "throw") {
        throw std::runtime_error("the stand-in camera library gave up");
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "access-violation") {
        volatile std::uintptr_t nowhere = 0x10;
        *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 1;
    } else if (kind == "write-before-buffer" && buffer != nullptr) {
        *reinterpret_cast<volatile std::uint8_t*>(reinterpret_cast<std::uintptr_t>(buffer) - 4096) =
            1;
    } else if (kind == "divide-by-zero") {
        // Both read at run time: a constant dividend lets the compiler divide without dividing.
        volatile int one = 1;
        volatile int zero = 0;
        volatile int quotient = one / zero;
        (void)quotient;
    } else if (kind == "raise") {
        RaiseException(0xE0001234, 0, 0, nullptr);
    } else if (kind == "stack-overflow") {
        recurseUntilTheStackRunsOut(0);
    } else if (kind == "holding-the-heap") {
        HeapLock(GetProcessHeap());
        volatile std::uintptr_t nowhere = 0x10;
        *reinterpret_cast<volatile std::uint32_t*>(nowhere) = 1;
    } else if (kind == "end-thread") {
        TerminateThread(GetCurrentThread(), 0);
    } else if (kind == "exit-process") {
        ExitProcess(7);
    }
}

// One call of a recording, as its log line tells it.
struct RecordedCall {
    std::int32_t result;
    DWORD milliseconds;
    std::wstring dump;  // the buffer CAM_DumpFrame left, a file of the recording; or ""
    // Why a dump's buffer is not in the recording; empty when it is, or the call is no dump.
    std::wstring noDump;
};

// A recording as the replay reads it: its calls function by function in call order, and the
// function the session ended inside (the recorded library crashed there), with its exception
// where the recording says it.
struct Recording {
    std::map<std::string, std::vector<RecordedCall>> calls;
    std::string endedInside;
    std::optional<recording::RecordedException> exception;
    // A thread of the recorded library's own crashed after this many calls had returned; the
    // exception is the one above.
    std::optional<std::size_t> threadCrashAfterCalls;
    // Why the recording cannot be replayed; empty when it can.
    std::wstring problem;
};

std::wstring widened(const std::string& text) {
    return std::wstring(text.begin(), text.end());  // log fields are ASCII
}

// The whole of a file, however its path is spelt; nothing when it cannot be read or holds more
// than `largest` bytes.
std::optional<std::string> fileText(const std::wstring& path,
                                    std::uint64_t largest = recording::kLargestCallLogBytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) > largest) {
        CloseHandle(file);
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    DWORD read = 0;
    bool failed = false;
    while (!(failed = !ReadFile(file, chunk, sizeof chunk, &read, nullptr)) && read > 0) {
        text.append(chunk, read);
    }
    CloseHandle(file);
    return failed ? std::nullopt : std::optional(text);
}

Recording readRecording(const std::wstring& folder) {
    Recording recording;
    const std::wstring logPath = folder + L"\\calls.log";
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (GetFileAttributesExW(logPath.c_str(), GetFileExInfoStandard, &attributes) &&
        ((static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow) >
            recording::kLargestCallLogBytes) {
        recording.problem = L"The recording's call log " + logPath +
                            L" is far larger than a session records: it is no recording of one.";
        return recording;
    }
    const std::optional<std::string> log = fileText(logPath);
    if (!log) {
        recording.problem = L"The recording's call log " + logPath + L" cannot be read.";
        return recording;
    }
    const recording::RecordedSession session = recording::readRecordedSession(*log);
    switch (session.problem) {
        case recording::Problem::notACallLine:
            recording.problem = L"Line " + std::to_wstring(session.problemLine) + L" of " +
                                logPath + L" is no call line: " + widened(session.problemText);
            return recording;
        case recording::Problem::outOfOrder:
            recording.problem = L"The lines of " + logPath + L" are out of order at line " +
                                std::to_wstring(session.problemLine) + L".";
            return recording;
        case recording::Problem::noCalls:
            recording.problem = L"The recording " + folder + L" holds no call to replay.";
            return recording;
        case recording::Problem::none:
            break;
    }
    for (const recording::RecordedCall& recorded : session.calls) {
        RecordedCall call = {recorded.result, recorded.milliseconds, {}, {}};
        const std::wstring line = L"line " + std::to_wstring(recorded.line) + L" of " + logPath;
        switch (recorded.dump) {
            case recording::DumpKept::saved:
                call.dump = folder + L"\\" + widened(recorded.dumpName);
                break;
            case recording::DumpKept::notSaved:
                call.noDump = L"The recording library could not save this dump's buffer (" + line +
                              L" says \"(not saved)\").";
                break;
            case recording::DumpKept::unsaid:
                call.noDump =
                    L"This dump's line was cut before it named the dump's buffer (" + line + L").";
                break;
            case recording::DumpKept::notADump:
                break;
        }
        recording.calls[recorded.function].push_back(call);
    }
    recording.endedInside = session.endedInside;
    recording.exception = session.exception;
    if (session.ending == recording::Ending::threadCrashed) {
        recording.threadCrashAfterCalls = session.threadCrashAfterCalls;
    }
    return recording;
}

// The recording's folder, as given: a path in any characters.
std::wstring replayFolder() {
    return win32::wideEnvironmentSetting(L"KIV_REPLAY");
}

bool replaying() {
    return !replayFolder().empty();
}

// A replay that cannot answer as the recording did says so in a box of its own, and the call
// returns 0: a made-up answer would look like the camera's.
std::int32_t replayFailure(const char* function, const std::wstring& why) {
    logLine(std::string(function) + " not in the recording -> 0");
    const std::wstring text = why + L"\r\n\r\n" + widened(function) +
                              L" returns 0: this answer is not the recorded library's.";
    MessageBoxW(nullptr, text.c_str(), L"Camera library replay", MB_OK | MB_ICONERROR);
    return 0;
}

// What the program is to report of a replayed crash: when the recording says which exception
// the library died of, that one, raised with the recorded address; when it does not (the library
// ended the program through abort(), or the recording library was an older one), a box says so
// first, and the exception raised is the replay's own.
constexpr DWORD kUnrecordedCrashCode = 0xE04B4956;

[[noreturn]] void crashAsRecorded(const char* function,
                                  const std::optional<recording::RecordedException>& exception,
                                  const void* buffer) {
    if (exception) {
        logLine(std::string(function) + " raises the recorded exception");
        const ULONG_PTR address =
            buffer == nullptr
                ? exception->address
                : recording::replayedFaultAddress(
                      *exception,
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer)));
        const ULONG_PTR parameters[2] = {exception->access, address};
        RaiseException(exception->code, EXCEPTION_NONCONTINUABLE, exception->hasAccess ? 2 : 0,
                       exception->hasAccess ? parameters : nullptr);
    } else {
        logLine(std::string(function) + " crashes where the recorded library crashed");
        const std::wstring text =
            L"The recorded session ended inside " + widened(function) +
            L": the recorded library crashed there, but the recording does not say how (it "
            L"ended the program through abort(), or an older recording library recorded it)."
            L"\r\n\r\nThe replay ends inside the same call, with an exception of its own "
            L"(E04B4956) that stands for the unrecorded one.";
        MessageBoxW(nullptr, text.c_str(), L"Camera library replay", MB_OK | MB_ICONERROR);
        RaiseException(kUnrecordedCrashCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    // A raise that a handler continued from: the call still never returns.
    for (;;) {
        Sleep(INFINITE);
    }
}

// A thread of the replay's own raises the exception a thread of the recorded library died of.
DWORD WINAPI crashLikeTheRecordedThread(void* exception) {
    const auto* recorded = static_cast<const recording::RecordedException*>(exception);
    logLine("thread raises the recorded exception");
    const ULONG_PTR parameters[2] = {recorded->access, recorded->address};
    RaiseException(recorded->code, EXCEPTION_NONCONTINUABLE, recorded->hasAccess ? 2 : 0,
                   recorded->hasAccess ? parameters : nullptr);
    return 0;
}

// The next recorded call of a function, waited out when the timing is replayed too; nothing
// when the recording holds no more calls of it (the failure is then said and answered). Where
// the recorded session ended inside this call, the call crashes as the recorded library did.
std::optional<RecordedCall> replayCall(const char* function, const void* buffer = nullptr) {
    static const Recording recording = readRecording(replayFolder());
    static std::map<std::string, std::size_t> callsSoFar;
    if (!recording.problem.empty()) {
        replayFailure(function, recording.problem);
        return std::nullopt;
    }
    const auto found = recording.calls.find(function);
    const std::size_t recorded = found == recording.calls.end() ? 0 : found->second.size();
    std::size_t& next = callsSoFar[function];
    if (next >= recorded) {
        if (recording.endedInside == function && next == recorded) {
            crashAsRecorded(function, recording.exception, buffer);
        }
        replayFailure(function, L"The recording holds " + std::to_wstring(recorded) + L" " +
                                    widened(function) + L" calls, and this is call " +
                                    std::to_wstring(next + 1) + L".");
        ++next;
        return std::nullopt;
    }
    const RecordedCall& call = found->second[next];
    ++next;
    if (setting("KIV_REPLAY_TIMING") == "1" && call.milliseconds > 0) {
        Sleep(call.milliseconds);
    }
    // Where a thread of the recorded library crashed, after this call, one of the replay's does.
    static std::size_t answered = 0;
    if (++answered == recording.threadCrashAfterCalls && recording.exception) {
        CreateThread(nullptr, 0, crashLikeTheRecordedThread,
                     const_cast<recording::RecordedException*>(&*recording.exception), 0, nullptr);
    }
    return call;
}

// The function's result: recorded when replaying (0 when the recording cannot answer), else as
// set.
std::int32_t resultOf(const char* function, const char* resultSetting) {
    if (replaying()) {
        const std::optional<RecordedCall> call = replayCall(function);
        return call ? call->result : 0;
    }
    return numberSetting(resultSetting, 1);
}

// Leaves the recorded buffer of a dump; false when its file cannot be read whole.
bool copyRecordedDump(const std::wstring& path, std::uint8_t* buffer) {
    const std::optional<std::string> bytes = fileText(path, kDumpBufferSize);
    if (!bytes || bytes->size() != kDumpBufferSize) {
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), buffer);
    return true;
}

}  // namespace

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
        CreateThread(nullptr, 0, overrunThroughTheRuntimeLater,
                     reinterpret_cast<void*>(static_cast<UINT_PTR>(after)), 0, nullptr);
    }
    if (const std::int32_t after = numberSetting("KIV_SWITCH_SCHEME_MS", 0); after > 0) {
        CreateThread(nullptr, 0, switchSchemeLater,
                     reinterpret_cast<void*>(static_cast<UINT_PTR>(after)), 0, nullptr);
    }
    if (const std::string box = setting("KIV_SHOW_BOX"); !box.empty()) {
        MessageBoxA(nullptr, box.c_str(), "Camera library", MB_OK);
    }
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
    readWindowTitles("CAM_ClosePort");
    serveMessagesWhileWaiting("CAM_ClosePort", "KIV_CLOSE_SERVES_MESSAGES_MS");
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
    readWindowTitles("CAM_TrackLight");
    serveMessagesWhileWaiting("CAM_TrackLight");
    if (const std::int32_t delay = numberSetting("KIV_LIGHT_DELAY_MS", 0); delay > 0) {
        Sleep(static_cast<DWORD>(delay));
    }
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
        hangUntilTold(setting("KIV_HANG_UNTIL"));
        const std::int32_t delay = numberSetting("KIV_DUMP_DELAY_MS", 0);
        if (delay > 0) {
            Sleep(static_cast<DWORD>(delay));
        }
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
