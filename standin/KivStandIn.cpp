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
//   KIV_LOG                a file that gets one line per call, appended
//   KIV_SERIAL             "1": talk to a real port. CAM_Init opens the port it is given
//                          (115200 baud, 8N1), CAM_TrackLight writes its command byte there,
//                          CAM_DumpFrame reads a frame from it into the buffer from index 1 up
//                          to the frame end (40000 bytes at most) and returns 1 only when it
//                          met the frame end, CAM_ClosePort closes the port
//   KIV_SERIAL_TIMEOUT_MS  in serial mode, how long CAM_DumpFrame waits for the next bytes
//                          before it gives up (default 10000)
//   KIV_COUNT_OBJECTS      N: every N-th log line (1: every line) also counts the calling
//                          program's live GDI objects, windows and kernel handles, for leak
//                          tests; counting takes a good part of a second
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameEndScanner.h"
#include "CameraLine.h"
#include "TestPicture.h"

namespace {

constexpr std::size_t kDumpBufferSize = 40001;
constexpr std::size_t kLongestLoggedPortName = 64;

std::string setting(const char* name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) {
        return {};
    }
    return std::string(value, length);
}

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

long long millisecondsNow() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000 / frequency.QuadPart;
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
    const std::string path = setting("KIV_LOG");
    if (path.empty()) {
        return;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%lld ", millisecondsNow());
    static std::int32_t callsSoFar = 0;
    const std::int32_t countEvery = numberSetting("KIV_COUNT_OBJECTS", 0);
    const bool count = countEvery > 0 && callsSoFar++ % countEvery == 0;
    const std::string counts = count ? objectCounts() : "";
    const std::string line = prefix + call + " -> " + std::to_string(result) + counts + "\r\n";
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

BOOL CALLBACK findVisibleWindowOfThisProcess(HWND window, LPARAM found) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId() && IsWindowVisible(window)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

// Lets the log show whether the port was opened before the program's window appeared.
const char* windowState() {
    bool visible = false;
    EnumWindows(findVisibleWindowOfThisProcess, reinterpret_cast<LPARAM>(&visible));
    return visible ? "visible" : "hidden";
}

std::string hexBytesThroughNul(const char* text) {
    std::string hex;
    for (std::size_t i = 0; i < kLongestLoggedPortName; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(text[i]));
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += byte;
        if (text[i] == '\0') {
            break;
        }
    }
    return hex;
}

bool allZero(const std::uint8_t* buffer) {
    for (std::size_t i = 0; i < kDumpBufferSize; ++i) {
        if (buffer[i] != 0) {
            return false;
        }
    }
    return true;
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

}  // namespace

extern "C" {

__declspec(dllexport) std::int32_t __stdcall CAM_Init(const char* portName) {
    std::string call =
        std::string("CAM_Init port=") + hexBytesThroughNul(portName) + " window=" + windowState();
    std::int32_t result = numberSetting("KIV_INIT_RESULT", 1);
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
    std::string call = "CAM_ClosePort";
    if (serialMode() && serialPort() != INVALID_HANDLE_VALUE) {
        CloseHandle(serialPort());
        serialPort() = INVALID_HANDLE_VALUE;
        call += " serial=closed";
    }
    const std::int32_t result = numberSetting("KIV_CLOSEPORT_RESULT", 1);
    logCall(call, result);
    return result;
}
#endif

__declspec(dllexport) std::int32_t __stdcall CAM_TrackLight(std::uint32_t lightCommand) {
    const std::uint8_t command = static_cast<std::uint8_t>(lightCommand & 0xFF);
    std::int32_t result = numberSetting("KIV_TRACKLIGHT_RESULT", 1);
    if (serialMode()) {
        result = writeLightCommand(command) ? 1 : 0;
    }
    logCall("CAM_TrackLight light=" + std::to_string(command), result);
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Ping() {
    const std::int32_t result = numberSetting("KIV_PING_RESULT", 1);
    logCall("CAM_Ping", result);
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_DumpFrame(std::uint8_t* buffer) {
    const bool zeroOnEntry = allZero(buffer);
    const std::int32_t delay = numberSetting("KIV_DUMP_DELAY_MS", 0);
    if (delay > 0) {
        Sleep(static_cast<DWORD>(delay));
    }
    std::int32_t result = numberSetting("KIV_DUMPFRAME_RESULT", 1);
    if (serialMode()) {
        result = readFrame(buffer) ? 1 : 0;
    } else {
        fillFrame(buffer);
    }
    logCall(std::string("CAM_DumpFrame zero=") + (zeroOnEntry ? "1" : "0"), result);
    return result;
}

}  // extern "C"
