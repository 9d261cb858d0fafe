// A recording camera library. Installed as C:\KIV.dll in front of the camera's own library, it
// passes every call on to that library with exactly the same arguments, returns its result
// unchanged, and writes down what happened, so that a session with the real camera can be
// looked at and replayed where there is no camera.
//
//   KIV_RECORD_LIBRARY   the camera's own library, by full path
//   KIV_RECORD_DIR       the folder the recording goes into: calls.log, one line per call
//                        (timestamp, call, arguments, result, how long the call took), and after
//                        each CAM_DumpFrame the whole 40001-byte buffer as dump-0001.bin,
//                        dump-0002.bin, ...
//
// It makes no call of its own to the camera library. When that library cannot be loaded or lacks
// a function, it says so as the programs do, in a message box, and ends the process with exit
// code 1.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "CallLog.h"
#include "DynamicLibrary.h"
#include "Win32LibraryLoader.h"

namespace {

constexpr std::size_t kDumpBufferSize = 40001;
constexpr std::size_t kLongestLoggedPortName = 64;
constexpr const char* kTitle = "Camera library recorder";

using InitFunction = std::int32_t(__stdcall*)(const char*);
using NoArgumentFunction = std::int32_t(__stdcall*)();
using WordFunction = std::int32_t(__stdcall*)(std::uint32_t);
using BufferFunction = std::int32_t(__stdcall*)(std::uint8_t*);

[[noreturn]] void stop(const std::string& what) {
    MessageBoxA(nullptr, what.c_str(), kTitle, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

std::string cameraLibraryPath() {
    const std::string path = call_log::setting("KIV_RECORD_LIBRARY");
    if (path.empty()) {
        stop("KIV_RECORD_LIBRARY names no camera library to record.");
    }
    return path;
}

// The camera's library, each function bound on its first call as the programs bind theirs.
camera::DynamicLibrary& cameraLibrary() {
    static camera::Win32LibraryLoader loader;
    static camera::DynamicLibrary library(loader, cameraLibraryPath());
    return library;
}

template <typename Function>
Function bound(std::optional<camera::FunctionAddress>& slot, const char* name) {
    try {
        return reinterpret_cast<Function>(cameraLibrary().bind(slot, name));
    } catch (const std::exception& error) {
        stop(error.what());
    }
}

std::string recordFolder() {
    return call_log::setting("KIV_RECORD_DIR");
}

// Times one call of the camera library.
class Stopwatch {
  public:
    Stopwatch() { QueryPerformanceCounter(&start_); }
    long long microseconds() const {
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return (now.QuadPart - start_.QuadPart) * 1000000 / frequency.QuadPart;
    }

  private:
    LARGE_INTEGER start_;
};

void record(const std::string& call, std::int32_t result, long long callMicroseconds,
            const std::string& more = "") {
    const std::string folder = recordFolder();
    if (folder.empty()) {
        return;
    }
    call_log::appendLine(folder + "\\calls.log",
                         call + " -> " + std::to_string(result) +
                             " took=" + std::to_string(callMicroseconds / 1000) + "ms" + more);
}

// Writes the whole buffer as the next dump file; returns its name, or "" when it could not.
std::string saveDump(const std::uint8_t* buffer) {
    static unsigned dumpsSoFar = 0;
    char name[32];
    std::snprintf(name, sizeof name, "dump-%04u.bin", ++dumpsSoFar);
    const std::string path = recordFolder() + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    DWORD written = 0;
    const bool saved =
        WriteFile(file, buffer, kDumpBufferSize, &written, nullptr) && written == kDumpBufferSize;
    CloseHandle(file);
    return saved ? name : "";
}

}  // namespace

extern "C" {

__declspec(dllexport) std::int32_t __stdcall CAM_Init(const char* portName) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<InitFunction>(slot, "CAM_Init");
    // Read before the call: the name is only valid during it, and the library may change it.
    const std::string port = call_log::hexBytesThroughNul(portName, kLongestLoggedPortName);
    const Stopwatch watch;
    const std::int32_t result = function(portName);
    record("CAM_Init port=" + port, result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_ClosePort() {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<NoArgumentFunction>(slot, "CAM_ClosePort");
    const Stopwatch watch;
    const std::int32_t result = function();
    record("CAM_ClosePort", result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_TrackLight(std::uint32_t lightCommand) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<WordFunction>(slot, "CAM_TrackLight");
    const Stopwatch watch;
    // The whole argument word goes on, the undefined upper bits included.
    const std::int32_t result = function(lightCommand);
    record("CAM_TrackLight light=" + std::to_string(lightCommand & 0xFF), result,
           watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_Ping() {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<NoArgumentFunction>(slot, "CAM_Ping");
    const Stopwatch watch;
    const std::int32_t result = function();
    record("CAM_Ping", result, watch.microseconds());
    return result;
}

__declspec(dllexport) std::int32_t __stdcall CAM_DumpFrame(std::uint8_t* buffer) {
    static std::optional<camera::FunctionAddress> slot;
    const auto function = bound<BufferFunction>(slot, "CAM_DumpFrame");
    const bool zeroOnEntry = call_log::allZero(buffer, kDumpBufferSize);
    const Stopwatch watch;
    const std::int32_t result = function(buffer);
    const long long callMicroseconds = watch.microseconds();
    if (recordFolder().empty()) {
        return result;
    }
    const Stopwatch saving;
    const std::string dump = saveDump(buffer);
    const long long savingMicroseconds = saving.microseconds();
    record(std::string("CAM_DumpFrame zero=") + (zeroOnEntry ? "1" : "0"), result, callMicroseconds,
           " dump=" + (dump.empty() ? std::string("(not saved)") : dump) +
               " saved-in=" + std::to_string(savingMicroseconds) + "us");
    return result;
}

}  // extern "C"
